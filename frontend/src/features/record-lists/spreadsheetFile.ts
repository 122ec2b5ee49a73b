// Reading a chosen spreadsheet file as the Base64 text the preview operations take.
import { base64OfDataUrl } from './recordLists.ts';

export function readFileBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      resolve(typeof reader.result === 'string' ? base64OfDataUrl(reader.result) : '');
    };
    reader.onerror = () => {
      reject(reader.error ?? new Error('파일을 읽지 못했습니다.'));
    };
    reader.readAsDataURL(file);
  });
}
