// "Characters": the nine presets and the user's own, each with its picture,
// the current one marked (a check and the word, not the colour alone).
// Tapping another asks first, naming it; the server switches and every
// character keeps what it had. "New character" opens onboarding's card
// stack over the screen with a name to give; Back leaves it unchanged.
import { useState } from 'preact/hooks';
import { sendScreenIntent } from '../../connection';
import { SystemSymbol } from '../../icons';
import { t } from '../../l10n';
import type { CharacterRow, CharactersView } from '../../protocol';
import { CardStack } from '../CardStack';
import { useEchoedValue } from '../echoedValue';
import { NavBar } from '../NavBar';
import { Alert } from '../Sheet';
import { NavigationRow, Section, SettingsScreen } from './Form';
import { useOpened } from './routes';

// The picture as the app serves it; a name without one shows its initial.
function Picture({ row }: { row: CharacterRow }) {
  const [missing, setMissing] = useState<string | null>(null);
  const shown = row.picture !== null && row.picture !== missing;
  return (
    <span class="cast-picture" aria-hidden="true">
      {shown ? (
        <img src={row.picture ?? ''} alt="" draggable={false} loading="lazy" onError={() => setMissing(row.picture)} />
      ) : (
        <span class="cast-initial">{row.name.slice(0, 1).toUpperCase()}</span>
      )}
    </span>
  );
}

function Card({ row }: { row: CharacterRow }) {
  return (
    <li>
      <button
        type="button"
        class={`cast-card${row.current ? ' current' : ''}`}
        aria-current={row.current ? 'true' : undefined}
        onClick={() => {
          if (!row.current) sendScreenIntent('characters.requestSwitch', { name: row.name });
        }}
      >
        <Picture row={row} />
        <span class="cast-name">{row.name}</span>
        {row.current && (
          <span class="cast-current">
            <SystemSymbol name="checkmark" size={14} strokeWidth={2.5} />
            {t('Current')}
          </span>
        )}
      </button>
    </li>
  );
}

function Grid({ rows }: { rows: CharacterRow[] }) {
  return (
    <ul class="cast-grid">
      {rows.map((row) => (
        <Card key={row.name} row={row} />
      ))}
    </ul>
  );
}

type NewCharacterStep = NonNullable<CharactersView['newCharacter']>;

// Onboarding's "Choose a Character" with the new character's name under the
// cards: the front card's until the user types another.
function NewCharacter({ step }: { step: NewCharacterStep }) {
  const [name, setName] = useEchoedValue(step.name, (text) => sendScreenIntent('characters.newNameEdited', { text }));
  return (
    <div class="screen onboarding" data-testid="new-character">
      <NavBar title={t('New character')} onBack={() => sendScreenIntent('characters.cancelNew')} />
      <div class="onboarding-body">
        <CardStack
          cards={step.cards}
          currentIndex={step.currentIndex}
          selectedName={step.cards[step.currentIndex]?.name ?? ''}
          onSettle={(index) => sendScreenIntent('characters.newIndexSettled', { index })}
          onTap={(index) => sendScreenIntent('characters.newIndexSettled', { index })}
        />
        <div class="form-row new-character-name">
          <label class="form-label" for="new-character-name">
            {t('Name:')}
          </label>
          <input
            id="new-character-name"
            class="form-input"
            type="text"
            enterKeyHint="done"
            placeholder={t("The character's name")}
            value={name}
            onInput={(event) => setName(event.currentTarget.value)}
          />
        </div>
        <button type="button" class="big-button" onClick={() => sendScreenIntent('characters.createNew')}>
          {t('Confirm')}
        </button>
      </div>
    </div>
  );
}

export function Characters({ view, onBack }: { view: CharactersView; onBack: () => void }) {
  useOpened('characters');
  if (view.newCharacter) return <NewCharacter step={view.newCharacter} />;
  const presets = view.rows.filter((row) => row.preset);
  const own = view.rows.filter((row) => !row.preset);
  return (
    <SettingsScreen title={t('Characters')} onBack={onBack} testId="characters">
      <Section title={t('Characters')}>
        <Grid rows={presets} />
      </Section>
      {own.length > 0 && (
        <Section title={t('Your own')}>
          <Grid rows={own} />
        </Section>
      )}
      <Section>
        <NavigationRow
          symbol="person.fill"
          title={t('New character')}
          onSelect={() => sendScreenIntent('characters.newCharacter')}
        />
      </Section>
      {view.confirmSwitch && (
        <Alert
          title={t('Switch Character')}
          message={t(view.confirmSwitch.question)}
          onCancel={() => sendScreenIntent('characters.cancelSwitch')}
          actions={[
            { label: t('Cancel'), onSelect: () => sendScreenIntent('characters.cancelSwitch'), style: 'cancel' },
            { label: t('Switch'), onSelect: () => sendScreenIntent('characters.switch') },
          ]}
        />
      )}
    </SettingsScreen>
  );
}
