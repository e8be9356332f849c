// The newest reply typed out one user-perceived character every 0.07 s,
// with a blinking cursor and a light haptic tick on every second character.
// A new reply is a new instance (keyed by the reply's serial), so it always
// types from its first character. A changed text of the same instance is
// not typed again from the start: what was typed stays, and a text that grew
// (a reply arriving streamed) is typed on to its new end.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { vibrate } from '../platform/device';
import { prefersReducedMotion } from './motion';

const TYPING_STEP_MS = 70;
const CURSOR_STEP_MS = 500;
const FONT_PX = 23;
const MAX_HEIGHT_PX = 250;

const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

function graphemes(text: string): string[] {
  return Array.from(segmenter.segment(text), (part) => part.segment);
}

interface Props {
  text: string;
  hapticsOn: boolean;
}

export function Typewriter({ text, hapticsOn }: Props) {
  const characters = useMemo(() => graphemes(text), [text]);
  const [count, setCount] = useState(0);
  const [cursorShown, setCursorShown] = useState(true);
  const [fontPx, setFontPx] = useState(FONT_PX);
  const box = useRef<HTMLParagraphElement>(null);
  const haptics = useRef(hapticsOn);
  haptics.current = hapticsOn;
  // One timer types on while there is more; a text that grows meanwhile
  // (several times a step while a reply streams) is read by the running
  // timer rather than restarting it.
  const latest = useRef(characters);
  latest.current = characters;
  const typed = useRef(0);
  const timer = useRef<ReturnType<typeof setInterval>>();

  useEffect(() => {
    if (timer.current !== undefined) return;
    timer.current = setInterval(() => {
      if (typed.current >= latest.current.length) {
        clearInterval(timer.current);
        timer.current = undefined;
        return;
      }
      typed.current += 1;
      setCount(typed.current);
      if (haptics.current && typed.current % 2 === 0) vibrate('light');
    }, TYPING_STEP_MS);
  }, [characters]);
  useEffect(() => () => clearInterval(timer.current), []);

  useEffect(() => {
    if (prefersReducedMotion()) return undefined;
    const timer = setInterval(() => setCursorShown((shown) => !shown), CURSOR_STEP_MS);
    return () => clearInterval(timer);
  }, []);

  // Shrinks the text (down to 0.3 of its size) while it overflows the box.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element || element.scrollHeight <= MAX_HEIGHT_PX || fontPx <= FONT_PX * 0.3) return;
    setFontPx(Math.max(FONT_PX * 0.3, fontPx * 0.9));
  }, [count, fontPx]);

  const shown = characters.slice(0, count).join('');
  const done = count >= characters.length;
  return (
    <p
      ref={box}
      class="typewriter"
      style={{ fontSize: `${fontPx}px` }}
      data-typed={done ? 'done' : 'typing'}
    >
      <span class="sr-only" aria-live="polite">
        {text}
      </span>
      <span aria-hidden="true">{shown}</span>
      <span class={cursorShown ? 'cursor' : 'cursor cursor-off'} aria-hidden="true">
        |
      </span>
    </p>
  );
}
