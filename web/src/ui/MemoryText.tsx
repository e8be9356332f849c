// One memory as the Memories screen and "Why it remembered" show it: its
// text, then its date and importance, and, for one a search chose, the
// score first and the terms it is the sum of.
import { t } from '../l10n';

export interface Scores {
  score: string;
  recency: string;
  relevance: string;
}

interface Props {
  text: string;
  date: string;
  importance: string;
  scores?: Scores | undefined;
}

export function MemoryText({ text, date, importance, scores }: Props) {
  return (
    <div class="memory-main">
      <p class="memory-text">{text}</p>
      <p class="memory-meta">
        {scores && (
          <span class="memory-score">
            {t('score')} {scores.score}
          </span>
        )}
        <span>{date}</span>
        <span>
          {t('importance')} {importance}
        </span>
        {scores && (
          <>
            <span>
              {t('relevance')} {scores.relevance}
            </span>
            <span>
              {t('recency')} {scores.recency}
            </span>
          </>
        )}
      </p>
    </div>
  );
}
