// "Memories": every memory of the current character, newest first with its
// date and importance, fifty more as the list's end scrolls into view; the
// search field narrows it by words as it is typed, and "By meaning" ranks
// the memories against its text as a reply would, with the scores. The bin
// of a row asks before the memory is forgotten.
import { useEffect, useRef } from 'preact/hooks';
import { sendScreenIntent } from '../../connection';
import { SystemSymbol } from '../../icons';
import { t } from '../../l10n';
import type { MemoriesView, MemoryItem, MemoryMatch } from '../../protocol';
import { showNotice } from '../../store';
import { useEchoedValue } from '../echoedValue';
import { MemoryText } from '../MemoryText';
import { Alert } from '../Sheet';
import { SettingsScreen } from './Form';
import { useOpened } from './routes';

function MemoryRow({ memory, match }: { memory: MemoryItem; match?: MemoryMatch }) {
  return (
    <li class="memory-row" data-testid="memory" data-id={memory.id}>
      <MemoryText text={memory.text} date={memory.date} importance={memory.importance} scores={match} />
      <button
        type="button"
        class="icon-button memory-forget"
        aria-label={t('Forget')}
        onClick={() => sendScreenIntent('memories.requestForget', { id: memory.id })}
      >
        <SystemSymbol name="trash" size={18} />
      </button>
    </li>
  );
}

// Asks for the next fifty once the list's end comes near the view.
function MoreSentinel() {
  const sentinel = useRef<HTMLLIElement>(null);
  useEffect(() => {
    const element = sentinel.current;
    if (!element) return undefined;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) sendScreenIntent('memories.more');
      },
      { rootMargin: '600px 0px' },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return <li ref={sentinel} class="memory-more" aria-hidden="true" />;
}

function SearchBar({ view }: { view: MemoriesView }) {
  const [text, setText] = useEchoedValue(view.words, (value) =>
    sendScreenIntent('memories.searchWords', { text: value }),
  );
  const searchMeaning = () => sendScreenIntent('memories.searchMeaning', { text });
  return (
    <form
      class="memory-search"
      role="search"
      onSubmit={(event) => {
        event.preventDefault();
        if (text.trim() !== '') searchMeaning();
      }}
    >
      <label class="memory-field">
        <SystemSymbol name="magnifyingglass" size={18} class="memory-field-icon" />
        <input
          type="search"
          enterKeyHint="search"
          aria-label={t('Search memories')}
          placeholder={t('Search memories')}
          value={text}
          onInput={(event) => setText(event.currentTarget.value)}
        />
      </label>
      <button type="submit" class="text-button accent memory-meaning" disabled={text.trim() === ''}>
        <SystemSymbol name="sparkles" size={16} />
        {t('By meaning')}
      </button>
    </form>
  );
}

function summary(view: MemoriesView): string {
  if (view.meaning) {
    if (view.meaning.searching) return t('Looking for memories close in meaning…');
    return view.meaning.matches.length === 1
      ? t('1 memory, closest in meaning first')
      : t('{n} memories, closest in meaning first').replace('{n}', String(view.meaning.matches.length));
  }
  if (view.words.trim() !== '') {
    return t('{n} of {total} memories hold these words')
      .replace('{n}', String(view.matching))
      .replace('{total}', String(view.total));
  }
  if (view.total === 1) return t('1 memory, newest first');
  return t('{n} memories, newest first').replace('{n}', String(view.total));
}

export function Memories({ view, onBack }: { view: MemoriesView; onBack: () => void }) {
  useOpened('memories');
  useEffect(() => {
    if (view.notice) showNotice(t(view.notice));
  }, [view.notice]);
  const meaning = view.meaning;
  let body;
  if (view.unreadable) {
    body = <p class="memory-empty note-red">{t('The memories cannot be read.')}</p>;
  } else if (view.total === 0) {
    body = (
      <p class="memory-empty">
        {t('No memories yet. They form as you talk: a summary every eight or so replies.')}
      </p>
    );
  } else if (meaning) {
    body = meaning.error ? (
      <p class="memory-empty note-red">{meaning.error}</p>
    ) : (
      <ul class="memory-list">
        {meaning.matches.map((match) => (
          <MemoryRow key={match.id} memory={match} match={match} />
        ))}
      </ul>
    );
  } else {
    body = (
      <ul class="memory-list">
        {view.items.map((memory) => (
          <MemoryRow key={memory.id} memory={memory} />
        ))}
        {view.hasMore && <MoreSentinel key={view.items.length} />}
      </ul>
    );
  }
  return (
    <SettingsScreen title={t('Memories')} onBack={onBack} testId="memories">
      {view.total > 0 && !view.unreadable && <SearchBar view={view} />}
      <p class="memory-summary" aria-live="polite">
        {view.total > 0 && summary(view)}
      </p>
      {body}
      {view.forget && (
        <Alert
          title={t('Forget this memory?')}
          message={view.forget.text}
          onCancel={() => sendScreenIntent('memories.cancelForget')}
          actions={[
            { label: t('Cancel'), onSelect: () => sendScreenIntent('memories.cancelForget'), style: 'cancel' },
            { label: t('Forget'), onSelect: () => sendScreenIntent('memories.confirmForget'), style: 'destructive' },
          ]}
        />
      )}
    </SettingsScreen>
  );
}
