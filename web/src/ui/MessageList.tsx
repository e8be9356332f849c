// The message list of the text presentation, virtualised: only the rows in
// and near the viewport are in the document; every other row is stood in
// for by its measured (or estimated) height, so every message stays
// reachable by scrolling. While the list is at its end it stays there:
// a new message, a growing row, the typing indicator or the line of a turn
// that brought no reply keeps the newest in view. Older messages the server
// has not sent yet are asked for when the top comes near. Elsewhere the row
// at the top of the view holds its place on the screen: when earlier
// messages are prepended or rows above it are measured, the scroll position
// moves by what was added above it. (A general virtualiser, such as
// @tanstack/virtual-core 3.22 at 13.5 KB gzipped, would still leave the
// pinning, the anchor across prepended pages and the row reuse to this file.)
import type { VNode } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { sendIntent } from '../connection';
import { markOnce } from '../platform/marks';
import type { ConversationView, MessageItem } from '../protocol';
import { positionOf } from '../store';
import { MessageBubble } from './MessageBubble';
import { TurnFailureLine } from './TurnFailureLine';
import { StreamingBubble } from './StreamingBubble';
import { TypingIndicator } from './TypingIndicator';

const OVERSCAN_PX = 800;
const BOTTOM_SLACK_PX = 24;
const TAIL_SPACE_PX = 100;
const LINE_PX = 22;

// A row's height before it has been measured, from its text's length.
function estimateHeight(message: MessageItem, width: number): number {
  const text = message.text;
  const perLine = message.role === 'system' ? Math.max(20, (width - 48) / 7.5) : Math.max(16, (width - 32 - 16 - 44) / 8.2);
  let lines = 0;
  let start = 0;
  for (;;) {
    const end = text.indexOf('\n', start);
    const length = (end < 0 ? text.length : end) - start;
    lines += Math.max(1, Math.ceil(length / perLine));
    if (end < 0) break;
    start = end + 1;
  }
  return message.role === 'system' ? lines * LINE_PX + 20 : lines * LINE_PX + 16 + 10;
}

// First i with offsets[i + 1] > y (offsets[i] is the top of row i).
function rowAt(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((offsets[mid + 1] as number) > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// The row at the top of the view (by message index) and its top in the row
// tops it was last seen with.
interface Anchor {
  index: number;
  top: number;
}

// The rows in the document, for one list and one set of row tops.
interface Range {
  messages: readonly MessageItem[];
  offsets: Float64Array;
  first: number;
  last: number;
}

// A row as last rendered: handed back unchanged while its message, the
// speaker icons and its editing are the same, so a state frame during a turn
// re-renders the rows that changed and skips the rest.
interface RenderedRow {
  message: MessageItem;
  speakerIcons: boolean;
  editing: boolean;
  vnode: VNode;
}

interface Props {
  messages: readonly MessageItem[];
  from: number;
  view: ConversationView;
}

export function MessageList({ messages, from, view }: Props) {
  const scroller = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const pinned = useRef(true);
  const lastId = useRef<string | undefined>(undefined);
  const askedAt = useRef<MessageItem | undefined>(undefined);
  const scrollTop = useRef(0);
  const anchor = useRef<Anchor | null>(null);
  const pendingShift = useRef(0);
  const [size, setSize] = useState({ width: 390, height: 600 });
  const [measured, setMeasured] = useState(0);
  const [editing, setEditing] = useState<string | null>(null);
  const rendered = useRef(new Map<string, RenderedRow>());

  const newestId = messages[messages.length - 1]?.id;
  if (newestId !== lastId.current) {
    lastId.current = newestId;
    pinned.current = true;
  }

  // Row tops, recomputed only when the list, the width or a measured height
  // changes; scrolling only searches them.
  const offsets = useMemo(() => {
    const tops = new Float64Array(messages.length + 1);
    for (let i = 0; i < messages.length; i++) {
      const message = messages[i] as MessageItem;
      tops[i + 1] = (tops[i] as number) + (heights.current.get(message.id) ?? estimateHeight(message, size.width));
    }
    return tops;
  }, [messages, size.width, measured]);
  const total = offsets[messages.length] as number;

  // Rows prepended or measured above the anchor move it down the list by as
  // much as the view must follow (applied to the scroller before paint).
  if (!pinned.current && anchor.current) {
    const at = positionOf(messages, anchor.current.index);
    const shift = messages[at]?.index === anchor.current.index ? (offsets[at] as number) - anchor.current.top : 0;
    if (shift !== 0) {
      anchor.current.top += shift;
      scrollTop.current += shift;
      pendingShift.current += shift;
    }
  }

  const rangeAt = (top: number): Range =>
    messages.length
      ? { messages, offsets, first: rowAt(offsets, Math.max(0, top - OVERSCAN_PX)), last: rowAt(offsets, top + size.height + OVERSCAN_PX) }
      : { messages, offsets, first: 0, last: -1 };
  const bottomTop = () => Math.max(0, total + TAIL_SPACE_PX - size.height);
  const [kept, setKept] = useState<Range | null>(null);
  const range =
    !pinned.current && kept && kept.messages === messages && kept.offsets === offsets
      ? kept
      : rangeAt(pinned.current ? bottomTop() : scrollTop.current);
  const { first, last } = range;
  const shown = messages.slice(first, last + 1);
  const previous = rendered.current;
  const rows = new Map<string, RenderedRow>();
  const rowNodes = shown.map((message) => {
    const isEditing = editing === message.id;
    const kept = previous.get(message.id);
    const row =
      kept && kept.message === message && kept.speakerIcons === view.speakerIcons && kept.editing === isEditing
        ? kept
        : {
            message,
            speakerIcons: view.speakerIcons,
            editing: isEditing,
            vnode: (
              <div key={message.id} class="row" data-id={message.id} data-index={message.index}>
                <MessageBubble
                  message={message}
                  speakerIcons={view.speakerIcons}
                  editing={isEditing}
                  setEditing={setEditing}
                />
              </div>
            ),
          };
    rows.set(message.id, row);
    return row.vnode;
  });
  rendered.current = rows;

  useEffect(() => {
    const element = scroller.current;
    if (!element) return undefined;
    const observer = new ResizeObserver(() => setSize({ width: element.clientWidth, height: element.clientHeight }));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // Measure the rows in the document; keep the end in view while pinned.
  useLayoutEffect(() => {
    const element = scroller.current;
    const content = inner.current;
    if (!element || !content) return;
    let changed = false;
    for (const row of Array.from(content.children) as HTMLElement[]) {
      const id = row.dataset.id;
      if (!id) continue;
      // Fractional, as the rows are laid out: rounded heights would add up
      // to a drift between the row tops and the rows.
      const height = row.getBoundingClientRect().height;
      if (heights.current.get(id) !== height) {
        heights.current.set(id, height);
        changed = true;
      }
    }
    if (pinned.current) {
      element.scrollTop = element.scrollHeight;
    } else if (pendingShift.current !== 0) {
      element.scrollTop += pendingShift.current;
      pendingShift.current = 0;
    }
    if (changed) setMeasured((n) => n + 1);
    else if (messages.length > 0) markOnce('velmora:messages-shown');
  });

  // Asked once per first message held: a prepended page or a new list (a
  // reconnection's, even with the same start) brings a new one.
  useEffect(() => {
    if (from > 0 && first <= 10 && askedAt.current !== messages[0]) {
      askedAt.current = messages[0];
      sendIntent('messages.loadEarlier', { before: from });
    }
  }, [from, first, messages]);

  // Re-renders only when the viewport comes near an edge of the rows in the
  // document, not on every scrolled pixel.
  const onScroll = () => {
    const element = scroller.current;
    if (!element) return;
    const wasPinned = pinned.current;
    pinned.current = element.scrollTop + element.clientHeight >= element.scrollHeight - BOTTOM_SLACK_PX;
    scrollTop.current = element.scrollTop;
    if (pinned.current) {
      anchor.current = null;
      if (!wasPinned) setKept(null);
      return;
    }
    const top = element.scrollTop;
    const at = rowAt(offsets, top);
    const seen = messages[at];
    anchor.current = seen ? { index: seen.index, top: offsets[at] as number } : null;
    const nearTop = first > 0 && (offsets[first] as number) > top - OVERSCAN_PX / 2;
    const nearBottom = last < messages.length - 1 && (offsets[last + 1] as number) < top + size.height + OVERSCAN_PX / 2;
    if (wasPinned || nearTop || nearBottom) setKept(rangeAt(top));
  };

  return (
    <div
      ref={scroller}
      class="list"
      onScroll={onScroll}
      data-testid="message-list"
      role="log"
      aria-label={view.agentName}
    >
      <div class="list-fade" aria-hidden="true" />
      <div
        ref={inner}
        class="list-inner"
        style={{
          paddingTop: `${offsets[first] ?? 0}px`,
          paddingBottom: `${total - (offsets[last + 1] ?? total)}px`,
        }}
      >
        {rowNodes}
      </div>
      {view.streamingReply && <StreamingBubble text={view.streamingReply} />}
      {view.failedTurn && <TurnFailureLine reason={view.failedTurn.reason} />}
      {view.showTypingIndicator && !view.streamingReply && (
        <div class="list-indicator">
          <TypingIndicator statusText={view.statusText} tone={view.statusTone} />
        </div>
      )}
      <div style={{ height: `${TAIL_SPACE_PX}px` }} aria-hidden="true" />
    </div>
  );
}
