// The swipeable card stack of "Choose a Character": the front card in the
// middle with its neighbours peeking at the sides. A horizontal swipe or
// mouse drag, or the arrow keys, moves to the next or previous card and
// reports the settled index; a tap on any card reports that card without
// moving. The stack's own state is presentational: the drag offset and the
// front index it shows until the server's `currentIndex` catches up.
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../l10n';
import type { OnboardingCard } from '../protocol';

const SWIPE_PX = 56; // a drag this far settles on the neighbour
const TAP_PX = 10; // a press that moved less is a tap

interface Props {
  cards: readonly OnboardingCard[];
  currentIndex: number;
  selectedName: string;
  onSettle: (index: number) => void;
  onTap: (index: number) => void;
}

function clampIndex(index: number, count: number): number {
  return Math.min(Math.max(index, 0), Math.max(count - 1, 0));
}

export function CardStack({ cards, currentIndex, selectedName, onSettle, onTap }: Props) {
  const [front, setFront] = useState(currentIndex);
  const [drag, setDrag] = useState(0);
  // The card under the press is found when it starts: once the stack
  // captures the pointer, later events name the stack as their target.
  const press = useRef<{ x: number; y: number; id: number; moved: boolean; card: number | null } | null>(null);

  useEffect(() => setFront(currentIndex), [currentIndex]);

  const settle = (index: number) => {
    const next = clampIndex(index, cards.length);
    setFront(next);
    onSettle(next);
  };

  const down = (event: PointerEvent) => {
    if (event.button !== 0) return;
    const card = (event.target as HTMLElement).closest<HTMLElement>('[data-card]');
    press.current = {
      x: event.clientX,
      y: event.clientY,
      id: event.pointerId,
      moved: false,
      card: card ? Number(card.dataset.card) : null,
    };
    (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
  };
  const move = (event: PointerEvent) => {
    const start = press.current;
    if (!start || start.id !== event.pointerId) return;
    const dx = event.clientX - start.x;
    if (Math.abs(dx) > TAP_PX || Math.abs(event.clientY - start.y) > TAP_PX) start.moved = true;
    setDrag(dx);
  };
  const up = (event: PointerEvent) => {
    const start = press.current;
    if (!start || start.id !== event.pointerId) return;
    press.current = null;
    const dx = event.clientX - start.x;
    setDrag(0);
    if (dx <= -SWIPE_PX) settle(front + 1);
    else if (dx >= SWIPE_PX) settle(front - 1);
    else if (!start.moved && start.card !== null) onTap(start.card);
  };
  const cancel = () => {
    press.current = null;
    setDrag(0);
  };
  const key = (event: KeyboardEvent) => {
    if (event.key === 'ArrowRight') settle(front + 1);
    else if (event.key === 'ArrowLeft') settle(front - 1);
    else if (event.key === 'Enter' || event.key === ' ') onTap(front);
    else return;
    event.preventDefault();
  };

  return (
    <div
      class={`card-stack${drag !== 0 ? ' dragging' : ''}`}
      tabIndex={0}
      role="listbox"
      aria-label={t('Choose a Character')}
      aria-activedescendant={`card-${front}`}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={cancel}
      onKeyDown={key}
      data-testid="card-stack"
    >
      {cards.map((card, index) => {
        const offset = index - front;
        if (Math.abs(offset) > 2) return null;
        return (
          <div
            key={card.name}
            id={`card-${index}`}
            class={`character-card${offset === 0 ? ' front' : ''}${card.name === selectedName ? ' selected' : ''}`}
            role="option"
            aria-selected={card.name === selectedName}
            aria-label={card.name}
            data-card={index}
            style={{ '--offset': offset, '--drag': `${drag}px` }}
          >
            <div class="card-picture">
              <img src={`/pictures/${encodeURIComponent(card.name)}`} alt="" draggable={false} />
              <span class="card-name">{card.name}</span>
            </div>
            <p class="card-traits">{t(card.traits)}</p>
            <p class="card-setting">{t(card.setting)}</p>
          </div>
        );
      })}
    </div>
  );
}
