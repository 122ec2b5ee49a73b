// The consent letters' QR codes, drawn in the page: the addresses and codes never leave the computer.
import QRCode from 'qrcode';
import { classConsentAddress, consentLetterHtml, studentConsentAddress, type RosterStudent } from './roster.ts';

async function qrImage(text: string, width: number): Promise<string> {
  const svg = await QRCode.toString(text, { type: 'svg', margin: 1, width, errorCorrectionLevel: 'M' });
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

/** The A4 print page of a class with its class QR and one QR card per student. */
export async function buildConsentPrintPage(
  site: string,
  schoolCode: string,
  grade: number,
  classNum: number,
  students: readonly RosterStudent[],
): Promise<string> {
  const classQr = await qrImage(classConsentAddress(site, schoolCode, grade, classNum), 130);
  const cards = await Promise.all(
    students.map(async (student) => ({ student, qr: await qrImage(studentConsentAddress(site, schoolCode, student), 100) })),
  );
  return consentLetterHtml(classQr, cards);
}
