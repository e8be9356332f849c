// Renders the preset characters' pictures into <out>/pictures/<name>.svg
// (out: $VELMORA_WEB_OUT, else dist), and the app's two icons from them into
// <out>/icons/ (SVG, and PNG at 192 and 512 px) with a manifest for the
// alternate one beside the primary's. Deterministic: the same options give
// the same files. The faces are DiceBear's "Lorelei" style, whose design is
// CC0 1.0 (see pictures/LICENSE); each character's look is chosen here to
// fit their gender and description.
import { createAvatar } from '@dicebear/core';
import * as lorelei from '@dicebear/lorelei';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const none = { beardProbability: 0, glassesProbability: 0, earringsProbability: 0, frecklesProbability: 0, hairAccessoriesProbability: 0 };

// Colours are hex without '#'. Backgrounds are muted night tones so the
// portraits sit calmly on the dark screens.
export const characters = {
  // Cheerful convenience-store intern who loves games and singing.
  velmora: { hair: ['variant26'], hairColor: ['6b3a2a'], skinColor: ['f6d7c3'], backgroundColor: ['e8a6b8'], mouth: ['happy04'], eyes: ['variant09'], eyebrows: ['variant05'], frecklesProbability: 100, freckles: ['variant01'], earringsProbability: 100, earrings: ['variant02'], earringsColor: ['f4c95d'] },
  // Weathered desert storyteller, pessimistic and romantic.
  alex: { hair: ['variant04'], hairColor: ['8a6a48'], skinColor: ['d9a877'], backgroundColor: ['d8b27a'], mouth: ['sad02'], eyes: ['variant03'], eyebrows: ['variant10'], beardProbability: 100, beard: ['variant02'] },
  // Young, ruthless tech CEO.
  william: { hair: ['variant08'], hairColor: ['1f1a17'], skinColor: ['f0cfb4'], backgroundColor: ['8aa0c8'], mouth: ['happy05'], eyes: ['variant04'], eyebrows: ['variant12'] },
  // Caring, energetic nurse.
  emma: { hair: ['variant38'], hairColor: ['c98b4a'], skinColor: ['f8dcc8'], backgroundColor: ['9fd4c0'], mouth: ['happy01'], eyes: ['variant14'], eyebrows: ['variant02'] },
  // Wandering, eccentric painter.
  santiago: { hair: ['variant05'], hairColor: ['2b1d16'], skinColor: ['c68a5e'], backgroundColor: ['e39a6f'], mouth: ['happy07'], eyes: ['variant06'], eyebrows: ['variant08'], beardProbability: 100, beard: ['variant01'], earringsProbability: 100, earrings: ['variant01'], earringsColor: ['f4c95d'] },
  // Perceptive journalist, a reader of Borges and Calvino.
  arielle: { hair: ['variant15'], hairColor: ['4a2c22'], skinColor: ['e8b896'], backgroundColor: ['7fb3b8'], mouth: ['happy02'], eyes: ['variant17'], eyebrows: ['variant03'], glassesProbability: 100, glasses: ['variant04'], glassesColor: ['2d2533'] },
  // Charming con artist.
  harry: { hair: ['variant22'], hairColor: ['a0522d'], skinColor: ['f3d2b8'], backgroundColor: ['b07a8c'], mouth: ['happy14'], eyes: ['variant21'], eyebrows: ['variant11'] },
  // Mysterious medium who reads tarot.
  sage: { hair: ['variant35'], hairColor: ['3a2a4a'], skinColor: ['eac4a8'], backgroundColor: ['a993ff'], mouth: ['happy03'], eyes: ['variant20'], eyebrows: ['variant06'], hairAccessoriesProbability: 100, hairAccessories: ['flowers'], hairAccessoriesColor: ['f4c95d'], earringsProbability: 100, earrings: ['variant03'], earringsColor: ['f4c95d'] },
  // Quiet, withdrawn college student.
  yuna: { hair: ['variant40'], hairColor: ['141218'], skinColor: ['f7e0cf'], backgroundColor: ['9db4e0'], mouth: ['sad05'], eyes: ['variant12'], eyebrows: ['variant01'] },
};

export function render(name) {
  return createAvatar(lorelei, { seed: name, ...none, ...characters[name] }).toString();
}

const root = process.env.VELMORA_WEB_OUT || 'dist';
const out = join(root, 'pictures');
mkdirSync(out, { recursive: true });
for (const name of Object.keys(characters)) writeFileSync(join(out, `${name}.svg`), render(name));
console.log(`pictures: ${Object.keys(characters).length} written to ${out}`);

// The primary icon is Velmora's portrait; the alternate one ("NewAppIcon")
// is Sage's. Icons are page files, so the lock screen can show them.
// Each also comes as 192 and 512 px PNGs, the sizes phones install from
// (rsvg-convert, from librsvg).
const icons = join(root, 'icons');
mkdirSync(icons, { recursive: true });
for (const [icon, name] of [['primary', 'velmora'], ['alternate', 'sage']]) {
  const svg = join(icons, `${icon}.svg`);
  writeFileSync(svg, render(name));
  for (const size of [192, 512]) {
    const png = join(icons, `${icon}-${size}.png`);
    execFileSync('rsvg-convert', ['--width', String(size), '--height', String(size), '--output', png, svg]);
  }
}
const manifest = readFileSync(join(root, 'manifest.webmanifest'), 'utf8');
writeFileSync(join(root, 'manifest-alternate.webmanifest'), manifest.replaceAll('/icons/primary', '/icons/alternate'));
