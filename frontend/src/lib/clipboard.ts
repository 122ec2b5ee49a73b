// Copying text from the page: the asynchronous clipboard where the page may use it, else the browser's
// copy command on a hidden text area.

/** True when the text reached the clipboard. */
export async function copyTextToClipboard(text: string): Promise<boolean> {
  try {
    if ('clipboard' in navigator && window.isSecureContext) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall through to the copy command
  }
  try {
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    area.style.top = '0';
    area.style.left = '0';
    document.body.appendChild(area);
    area.focus();
    area.select();
    // The deprecated command is the only way left when the asynchronous clipboard is refused.
    // eslint-disable-next-line @typescript-eslint/no-deprecated
    const copied = document.execCommand('copy');
    area.remove();
    return copied;
  } catch {
    return false;
  }
}
