import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The core embeds dist/ and serves it at the root of its loopback address under a strict
// Content-Security-Policy, so the build must stay free of inline scripts and outside hosts.
export default defineConfig({
  base: '/',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The program's own HWP editor page is a page of its own, served beside the interface.
    rolldownOptions: {
      input: {
        main: fileURLToPath(new URL('index.html', import.meta.url)),
        'hwp-editor': fileURLToPath(new URL('hwp-editor/index.html', import.meta.url)),
        // The editor client: a file of its own, loaded by the editor host when it opens.
        editor: fileURLToPath(new URL('src/features/hwp-editor/editor.ts', import.meta.url)),
      },
      preserveEntrySignatures: 'exports-only',
    },
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
    restoreMocks: true,
  },
});
