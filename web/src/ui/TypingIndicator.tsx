// Three pulsing dots and the engine's status line. Every 0.5 s each dot
// flips between full size and 0.4 (a dot of any other size grows to full),
// dot k after k × 0.15 s, so the pulse runs left to right. With reduced
// motion the dots stay still.
import { useEffect, useState } from 'preact/hooks';
import { t } from '../l10n';
import { prefersReducedMotion } from './motion';

const PULSE_MS = 500;
const INITIAL_SCALES: readonly number[] = [1.0, 0.7, 0.4];

function flip(scale: number): number {
  return scale === 1.0 ? 0.4 : 1.0;
}

interface Props {
  statusText: string;
  tone: 'bright' | 'gray';
}

export function TypingIndicator({ statusText, tone }: Props) {
  const [scales, setScales] = useState(INITIAL_SCALES);

  useEffect(() => {
    if (prefersReducedMotion()) return undefined;
    const step = () => setScales((current) => current.map(flip));
    const first = requestAnimationFrame(step);
    const timer = setInterval(step, PULSE_MS);
    return () => {
      cancelAnimationFrame(first);
      clearInterval(timer);
    };
  }, []);

  return (
    <div class="typing-indicator" role="status" aria-live="polite">
      <div class="dots" aria-hidden="true">
        {scales.map((scale, k) => (
          <span key={k} class="dot" style={{ transform: `scale(${scale})`, transitionDelay: `${k * 0.15}s` }} />
        ))}
      </div>
      {statusText && <p class={`status status-${tone}`}>{t(statusText)}</p>}
    </div>
  );
}
