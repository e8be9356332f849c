// Hold-to-talk over a whole area: a press that lasts 0.1 s while moving at
// most 10 px begins a capture; from then on the finger may drag anywhere
// until it lifts, which ends it. Presses that start on a control (a button,
// a field, a link) are left to that control.
import { useEffect, useRef } from 'preact/hooks';
import type { RefObject } from 'preact';

const PRESS_MS = 100;
const SLOP_PX = 10;

interface Handlers {
  begin: () => void;
  end: () => void;
}

// The area's element must live as long as the calling component.
export function useHoldToTalk(area: RefObject<HTMLElement>, handlers: Handlers): void {
  const current = useRef(handlers);
  current.current = handlers;
  useEffect(() => {
    const element = area.current;
    if (!element) return undefined;
    let pointer: number | null = null;
    let startX = 0;
    let startY = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let capturing = false;

    const reset = () => {
      if (timer) clearTimeout(timer);
      timer = null;
      pointer = null;
    };
    const finish = (event: PointerEvent) => {
      if (event.pointerId !== pointer) return;
      const wasCapturing = capturing;
      capturing = false;
      reset();
      if (wasCapturing) current.current.end();
    };
    const down = (event: PointerEvent) => {
      if (pointer !== null || event.button > 0) return;
      const target = event.target as Element | null;
      if (target?.closest('button, a, input, textarea, select, [role="button"], [data-no-hold]')) return;
      pointer = event.pointerId;
      startX = event.clientX;
      startY = event.clientY;
      timer = setTimeout(() => {
        timer = null;
        capturing = true;
        try {
          element.setPointerCapture(event.pointerId);
        } catch {
          // The pointer may already be gone; the lift still arrives.
        }
        current.current.begin();
      }, PRESS_MS);
    };
    const move = (event: PointerEvent) => {
      if (event.pointerId !== pointer || capturing) return;
      if (Math.hypot(event.clientX - startX, event.clientY - startY) > SLOP_PX) reset();
    };
    const suppressMenu = (event: Event) => {
      if (capturing || pointer !== null) event.preventDefault();
    };

    element.addEventListener('pointerdown', down);
    element.addEventListener('pointermove', move);
    element.addEventListener('pointerup', finish);
    element.addEventListener('pointercancel', finish);
    element.addEventListener('contextmenu', suppressMenu);
    return () => {
      reset();
      element.removeEventListener('pointerdown', down);
      element.removeEventListener('pointermove', move);
      element.removeEventListener('pointerup', finish);
      element.removeEventListener('pointercancel', finish);
      element.removeEventListener('contextmenu', suppressMenu);
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- set up once for the element
}
