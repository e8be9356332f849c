// The swipeable card stack of "Choose a Character": the front card in the
// middle with its neighbours peeking at the sides. A horizontal swipe or
// mouse drag, or the arrow keys, moves to the next or previous card and
// reports the settled index; a tap on a card reports that card, which the
// server brings to the front. Each card is the character's avatar view (its
// picture with the photo picker, the note and the name), then its traits
// and setting; only the front card's picture takes taps as the picker's.
// The stack's own state is presentational: the drag offset and the front
// index it shows until the server's `currentIndex` catches up.
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../l10n';
import type { OnboardingCard } from '../protocol';
import { Avatar } from './Avatar';

const SWIPE_PX = 56; // a drag this far settles on the neighbour
const TAP_PX = 10; // a press that moved less is a tap
const CARD_TEXT_PX = 200; // what a card keeps below its picture: note, name, traits, setting

// The picture is four fifths of the screen's width, as far as the card
// (0.6 of the screen's height, at most 540 px) leaves room for its texts.
function avatarSize(): number {
  const width = Math.min(430, document.documentElement.clientWidth);
  const cardHeight = Math.min(540, window.innerHeight * 0.6);
  return Math.round(Math.max(120, Math.min(width * 0.8, cardHeight - CARD_TEXT_PX)));
}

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
  // A press that was not on the photo button ends as a tap or swipe of the
  // stack; the click the browser makes of it afterwards (for a touch, at
  // whatever lies under the finger once the tapped card has come to the
  // front) is not the photo button's.
  const swallowClick = useRef(false);

  useEffect(() => setFront(currentIndex), [currentIndex]);

  const settle = (index: number) => {
    const next = clampIndex(index, cards.length);
    setFront(next);
    onSettle(next);
  };
  // The tapped card slides to the front at once; the server chooses it.
  const tap = (index: number) => {
    setFront(index);
    onTap(index);
  };

  const down = (event: PointerEvent) => {
    if (event.button !== 0) return;
    const target = event.target as HTMLElement;
    const card = target.closest<HTMLElement>('[data-card]');
    // A tap on the front card's picture is the photo picker's, not the card's.
    const onPicker = target.closest('.avatar-button') !== null;
    swallowClick.current = false;
    press.current = {
      x: event.clientX,
      y: event.clientY,
      id: event.pointerId,
      moved: false,
      card: card && !onPicker ? Number(card.dataset.card) : null,
    };
  };
  const move = (event: PointerEvent) => {
    const start = press.current;
    if (!start || start.id !== event.pointerId) return;
    const dx = event.clientX - start.x;
    if (!start.moved && (Math.abs(dx) > TAP_PX || Math.abs(event.clientY - start.y) > TAP_PX)) {
      start.moved = true;
      // Captured only once it is a swipe, so a tap still reaches the
      // button under it.
      (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
    }
    if (start.moved) setDrag(dx);
  };
  const up = (event: PointerEvent) => {
    const start = press.current;
    if (!start || start.id !== event.pointerId) return;
    press.current = null;
    const dx = event.clientX - start.x;
    setDrag(0);
    swallowClick.current = start.moved || start.card !== null;
    if (dx <= -SWIPE_PX) settle(front + 1);
    else if (dx >= SWIPE_PX) settle(front - 1);
    else if (!start.moved && start.card !== null) tap(start.card);
  };
  const cancel = () => {
    press.current = null;
    setDrag(0);
  };
  const key = (event: KeyboardEvent) => {
    if (event.key === 'ArrowRight') settle(front + 1);
    else if (event.key === 'ArrowLeft') settle(front - 1);
    // Enter and space on the front card's photo button are the button's.
    else if ((event.key === 'Enter' || event.key === ' ') && event.target === event.currentTarget) tap(front);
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
      onClickCapture={(event) => {
        if (!swallowClick.current) return;
        swallowClick.current = false;
        event.preventDefault();
        event.stopPropagation();
      }}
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
            <div class="card-avatar" inert={offset !== 0}>
              <Avatar name={card.name} size={avatarSize()} picture={`/pictures/${encodeURIComponent(card.name)}`} />
            </div>
            <p class="card-traits">{t(card.traits)}</p>
            <p class="card-setting">{t(card.setting)}</p>
          </div>
        );
      })}
    </div>
  );
}
