// Bundles the page's script and styles with esbuild (the pinned packages
// that `npm ci` put in the build tree), for a static folder that needs
// nothing from the network:
//   node build.mjs NPM_DIR PAGE_DIR
// src/main.js (with uPlot) -> PAGE_DIR/app.js, style.css (with uPlot's) ->
// PAGE_DIR/style.css.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [npmDir, pageDir] = process.argv.slice(2);
if (!npmDir || !pageDir) {
  console.error('usage: node build.mjs NPM_DIR PAGE_DIR');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(path.resolve(npmDir), 'package.json'));
const esbuild = require('esbuild');
const common = {
  bundle: true,
  minify: true,
  legalComments: 'eof',  // uPlot's licence notice stays with its code
  target: ['es2020'],
  nodePaths: [path.join(path.resolve(npmDir), 'node_modules')],
  logLevel: 'warning',
  absWorkingDir: here,
};
await esbuild.build({
  ...common,
  entryPoints: [path.join(here, 'src', 'main.js')],
  outfile: path.join(pageDir, 'app.js'),
  format: 'iife',
});
await esbuild.build({
  ...common,
  entryPoints: [path.join(here, 'style.css')],
  outfile: path.join(pageDir, 'style.css'),
});
