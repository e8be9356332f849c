// The line under the newest message when a turn ended without a reply: a
// few calm words about what happened and "Try again", which has the server
// run the same turn once more (the message is already stored). When the
// user's own key is at fault the line says so and links to Advanced
// Settings, where the key is set or the setting switched off.
import { sendIntent } from '../connection';
import { t } from '../l10n';
import type { TurnFailureReason } from '../protocol';
import { hashOf } from './settings/routes';

const TEXTS: Readonly<Record<TurnFailureReason, string>> = {
  noAnswer: "The reply didn't come through.",
  ownKeyMissing: '“Use My Own API Key” is on, but no key is saved.',
  ownKeyRefused: '“Use My Own API Key” is on, but the saved key is not valid.',
};

export function TurnFailureLine({ reason }: { reason: TurnFailureReason }) {
  const keyAtFault = reason !== 'noAnswer';
  return (
    <div class="turn-failure" role="status" data-testid="turn-failure" data-reason={reason}>
      <p class="turn-failure-text">{t(TEXTS[reason])}</p>
      <div class="turn-failure-actions">
        {keyAtFault && (
          <a class="text-button turn-failure-link" href={hashOf({ screen: 'settings', page: 'advanced' })}>
            {t('Advanced Settings')}
          </a>
        )}
        <button type="button" class="text-button strong" onClick={() => sendIntent('conversation.retryTurn', {})}>
          {t('Try again')}
        </button>
      </div>
    </div>
  );
}
