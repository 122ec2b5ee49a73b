// Screenshots for people to look at go to $MAROVINTA_ARTIFACTS, and nowhere when it is not set.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from '@playwright/test';

export async function saveScreenshot(page: Page, name: string): Promise<string | null> {
  const folder = process.env.MAROVINTA_ARTIFACTS;
  if (!folder) return null;
  await mkdir(folder, { recursive: true });
  const path = join(folder, `${name}.png`);
  await page.screenshot({ path, fullPage: true });
  return path;
}
