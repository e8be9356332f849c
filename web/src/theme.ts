// The app's named colours and type scale: the one place their values live.
// installTheme() publishes both as CSS custom properties on the document
// root: --c-<name> (the colour), --c-<name>-rgb (its channels, for
// `rgb(var(--c-<name>-rgb) / 0.5)`) and --t-<step>, so style.css refers only
// to names.

export const palette = {
  bgcolor: '#0F0C15', // voice presentation background
  chatBackground: '#14111B', // text presentation background
  textBox: '#242030', // text field
  bgTF: '#A993FF', // accent: icons, links, switches
  bgYellow: '#F4C95D', // notes, warnings, summaries
  bgGray: '#8E8A99', // system lines, secondary text
  bgDarkInk: '#6B6280', // milestone dots, hairlines
  assistantBubble: '#262131', // the character's bubble
  userBubble: '#3A2F5E', // the user's bubble
  chat_text_color: '#EEEAF5', // bubble text
  white: '#FFFFFF',
  black: '#000000',
  red: '#FF5A5F', // recording, cancel
  green: '#5BD68A', // save
  scrim: 'rgba(8, 6, 12, 0.66)', // behind sheets and alerts
  sheet: '#1E1A28', // sheets, alerts, cards
  surround: '#09070D', // around the phone-width column on wide screens
  surroundGlow: '#1A1424',
  pressedAccent: '#4A3C78', // the send button under the pointer
} as const;

// Sizes in CSS pixels; the line heights keep longer texts airy.
export const typeScale = {
  caption: '12px',
  footnote: '13px',
  note: '14px', // "Long press anywhere to speak", the photo note
  body: '16px', // bubbles, status line, system lines
  input: '17px',
  headline: '17px',
  typewriter: '23px',
  title: '22px',
  mood: '50px',
} as const;

function channels(hex: string): string | null {
  const found = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  return found ? found.slice(1).map((pair) => parseInt(pair, 16)).join(' ') : null;
}

export function installTheme(root: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(palette)) {
    root.style.setProperty(`--c-${name}`, value);
    const rgb = channels(value);
    if (rgb) root.style.setProperty(`--c-${name}-rgb`, rgb);
  }
  for (const [step, size] of Object.entries(typeScale)) root.style.setProperty(`--t-${step}`, size);
}
