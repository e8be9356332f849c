// Builds the page into $VELMORA_WEB_OUT (the CMake build sets it to
// <build>/web; a plain `npm run build` writes dist/). JSX goes through
// esbuild straight to Preact's runtime, so no Babel is involved.
import { defineConfig } from 'vite';

export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: process.env.VELMORA_WEB_OUT || 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    reportCompressedSize: true,
    // Every browser the page targets has modulepreload; the polyfill would
    // watch every change to the document (each row of the message list).
    modulePreload: { polyfill: false },
  },
  server: { host: '127.0.0.1' },
});
