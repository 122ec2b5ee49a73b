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
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
    restoreMocks: true,
  },
});
