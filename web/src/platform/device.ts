// Small device facilities: vibration for haptics (where the browser has
// it) and the Screen Wake Lock while the conversation shows.
import { onHaptic } from '../connection';

const vibrationMs = { heavy: 30, soft: 14, light: 8 } as const;

// Browsers ignore vibration before the user's first tap on the page.
export function vibrate(style: keyof typeof vibrationMs): void {
  if (typeof navigator.vibrate !== 'function') return;
  if (navigator.userActivation && !navigator.userActivation.hasBeenActive) return;
  navigator.vibrate(vibrationMs[style]);
}

export function installHaptics(): void {
  onHaptic((message) => vibrate(message.style));
}

// Keeps the screen awake until the returned function is called; the lock
// the browser drops when the page is hidden is taken again on return.
export function keepAwake(): () => void {
  let sentinel: WakeLockSentinel | null = null;
  let active = true;
  const acquire = () => {
    if (!active || document.visibilityState !== 'visible' || !('wakeLock' in navigator)) return;
    navigator.wakeLock.request('screen').then(
      (lock) => {
        if (active) sentinel = lock;
        else void lock.release();
      },
      () => {},
    );
  };
  document.addEventListener('visibilitychange', acquire);
  acquire();
  return () => {
    active = false;
    document.removeEventListener('visibilitychange', acquire);
    void sentinel?.release();
    sentinel = null;
  };
}
