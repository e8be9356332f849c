// The reflection history in Character Settings: each reflection and undo,
// newest first, with its date, the milestone it added and what it changed
// in the character's and the user's characteristics word by word (added
// words underlined, removed ones struck through, each in its colour too).
// "Undo" asks first; the server restores and records the undo.
import { Fragment } from 'preact';
import { useLayoutEffect } from 'preact/hooks';
import { sendScreenIntent } from '../../connection';
import { t } from '../../l10n';
import type { ReflectionEntry, WordRun } from '../../protocol';
import { reflections } from '../../store';
import { Alert } from '../Sheet';
import { Section } from './Form';

function Difference({ label, runs }: { label: string; runs: WordRun[] }) {
  const changed = runs.some((run) => run.kind !== 'same');
  return (
    <div class="reflection-change">
      <h4 class="reflection-subject">{label}</h4>
      {changed ? (
        <p class="reflection-words">
          {runs.map((run, index) => (
            <Fragment key={index}>
              {index > 0 && ' '}
              {run.kind === 'added' && <ins>{run.words}</ins>}
              {run.kind === 'removed' && <del>{run.words}</del>}
              {run.kind === 'same' && run.words}
            </Fragment>
          ))}
        </p>
      ) : (
        <p class="reflection-unchanged">{t('Unchanged')}</p>
      )}
    </div>
  );
}

function Entry({ entry }: { entry: ReflectionEntry }) {
  const title =
    entry.kind === 'undo' ? `${t('Undo of reflection')} ${entry.undoes ?? ''}` : `${t('Reflection')} ${entry.id}`;
  return (
    <li class="reflection" data-testid={`reflection-${entry.id}`}>
      <div class="reflection-head">
        <span>
          <span class="reflection-title">{title}</span>
          <span class="reflection-date">{entry.date}</span>
        </span>
        {entry.undone && <span class="reflection-badge">{t('Undone')}</span>}
        {entry.canUndo && (
          <button
            type="button"
            class="text-button yellow"
            onClick={() => sendScreenIntent('reflections.requestUndo', { id: entry.id })}
          >
            {t('Undo')}
          </button>
        )}
      </div>
      {entry.milestone !== '' && <p class="reflection-milestone">{entry.milestone}</p>}
      <Difference label={t('Personality:')} runs={entry.character} />
      <Difference label={t('Impression of you:')} runs={entry.user} />
    </li>
  );
}

export function Reflections() {
  useLayoutEffect(() => {
    const options = Intl.DateTimeFormat().resolvedOptions();
    sendScreenIntent('reflections.opened', { locale: options.locale, timeZone: options.timeZone });
  }, []);
  const view = reflections.value;
  if (!view || view.entries.length === 0) return null;
  return (
    <Section title={t('Reflections')}>
      <ol class="reflection-list">
        {view.entries.map((entry) => (
          <Entry key={entry.id} entry={entry} />
        ))}
      </ol>
      {view.confirmUndo && (
        <Alert
          title={t('Undo Reflection')}
          message={t(view.confirmUndo.question)}
          onCancel={() => sendScreenIntent('reflections.cancelUndo')}
          actions={[
            { label: t('Cancel'), onSelect: () => sendScreenIntent('reflections.cancelUndo'), style: 'cancel' },
            { label: t('Undo'), onSelect: () => sendScreenIntent('reflections.undo'), style: 'destructive' },
          ]}
        />
      )}
    </Section>
  );
}
