// "Why it remembered": the memories one reply's prompt carried, the newest
// taken by date first, then the search's matches with the terms that chose
// them. Opened from the reply's bubble menu; the server keeps it open
// (memories.why) until it is closed (memories.closeWhy).
import { useRef } from 'preact/hooks';
import { sendScreenIntent } from '../connection';
import { t } from '../l10n';
import type { MemoriesView } from '../protocol';
import { useEscape } from './Sheet';

type Why = NonNullable<MemoriesView['why']>;

export function WhySheet({ why }: { why: Why }) {
  const surface = useRef<HTMLDivElement>(null);
  const close = () => sendScreenIntent('memories.closeWhy');
  useEscape(close, surface);
  const newest = why.memories.filter((memory) => memory.newest);
  const searched = why.memories.filter((memory) => !memory.newest);
  return (
    <div class="scrim scrim-bottom" onClick={close}>
      <div
        ref={surface}
        class="why-sheet"
        role="dialog"
        aria-modal="true"
        aria-labelledby="why-title"
        onClick={(event) => event.stopPropagation()}
        data-testid="why-sheet"
      >
        <header class="why-header">
          <h2 id="why-title">{t('Why it remembered')}</h2>
          <p class="why-date">{why.date}</p>
        </header>
        <div class="why-body">
          {why.memories.length === 0 && <p class="memory-empty">{t('No memories went into this reply yet.')}</p>}
          {newest.length > 0 && (
            <section>
              <h3 class="why-group">{t('Newest, taken by date')}</h3>
              <ul class="memory-list">
                {newest.map((memory) => (
                  <li key={memory.id} class="memory-row" data-testid="why-memory">
                    <div class="memory-main">
                      <p class="memory-text">{memory.text}</p>
                      <p class="memory-meta">
                        <span>{memory.date}</span>
                        <span>
                          {t('importance')} {memory.importance}
                        </span>
                      </p>
                    </div>
                  </li>
                ))}
              </ul>
            </section>
          )}
          {searched.length > 0 && (
            <section>
              <h3 class="why-group">{t('Closest in meaning')}</h3>
              <ul class="memory-list">
                {searched.map((memory) => (
                  <li key={memory.id} class="memory-row" data-testid="why-memory">
                    <div class="memory-main">
                      <p class="memory-text">{memory.text}</p>
                      <p class="memory-meta">
                        <span class="memory-score">
                          {t('score')} {memory.score}
                        </span>
                        <span>
                          {t('recency')} {memory.recency}
                        </span>
                        <span>
                          {t('relevance')} {memory.relevance}
                        </span>
                        <span>
                          {t('importance')} {memory.importance}
                        </span>
                      </p>
                    </div>
                  </li>
                ))}
              </ul>
            </section>
          )}
        </div>
        <button type="button" class="action action-cancel why-close" onClick={close}>
          {t('Done')}
        </button>
      </div>
    </div>
  );
}
