// "Why it remembered": the memories one reply's prompt carried, the newest
// taken by date first, then the search's matches with the terms that chose
// them. Opened from the reply's bubble menu; the server keeps it open
// (memories.why) until it is closed (memories.closeWhy).
import { sendScreenIntent } from '../connection';
import { t } from '../l10n';
import type { MemoriesView } from '../protocol';
import { MemoryText, type Scores } from './MemoryText';
import { Modal } from './Sheet';

type Why = NonNullable<MemoriesView['why']>;
type Recalled = Why['memories'][number];

// The scores of a memory the search chose; none for one taken by date.
function scoresOf(memory: Recalled): Scores | undefined {
  if (memory.score === null || memory.recency === null || memory.relevance === null) return undefined;
  return { score: memory.score, recency: memory.recency, relevance: memory.relevance };
}

function WhyGroup({ title, memories }: { title: string; memories: Recalled[] }) {
  if (memories.length === 0) return null;
  return (
    <section>
      <h3 class="why-group">{title}</h3>
      <ul class="memory-list">
        {memories.map((memory) => (
          <li key={memory.id} class="memory-row" data-testid="why-memory">
            <MemoryText
              text={memory.text}
              date={memory.date}
              importance={memory.importance}
              scores={scoresOf(memory)}
            />
          </li>
        ))}
      </ul>
    </section>
  );
}

export function WhySheet({ why }: { why: Why }) {
  const close = () => sendScreenIntent('memories.closeWhy');
  const newest = why.memories.filter((memory) => memory.newest);
  const searched = why.memories.filter((memory) => !memory.newest);
  return (
    <Modal onCancel={close} atBottom class="why-sheet" role="dialog" labelledBy="why-title" testId="why-sheet">
      <header class="why-header">
        <h2 id="why-title">{t('Why it remembered')}</h2>
        <p class="why-date">{why.date}</p>
      </header>
      <div class="why-body">
        {why.memories.length === 0 && <p class="memory-empty">{t('No memories went into this reply yet.')}</p>}
        <WhyGroup title={t('Newest, taken by date')} memories={newest} />
        <WhyGroup title={t('Closest in meaning')} memories={searched} />
      </div>
      <button type="button" class="action action-cancel why-close" onClick={close}>
        {t('Done')}
      </button>
    </Modal>
  );
}
