// "Feedback & Support": share, review, and the contact rows that are
// configured (a row whose destination is not configured is not shown).
import { SystemSymbol, type SymbolName } from '../../icons';
import { t } from '../../l10n';
import type { ContactRow, FeedbackView } from '../../protocol';
import { showNotice } from '../../store';
import { Section, SettingsScreen } from './Form';
import { useOpened } from './routes';

// The share sheet where the browser has one (a cancelled sheet says
// nothing); otherwise the link is copied, and the user is told so, or shown
// the link when even the clipboard is out of reach.
async function share(address: string): Promise<void> {
  if (typeof navigator.share === 'function') {
    await navigator.share({ url: address }).catch(() => {});
    return;
  }
  try {
    await navigator.clipboard.writeText(address);
    showNotice(t('Link copied'));
  } catch {
    showNotice(`${t('Copy this link:')} ${address}`);
  }
}

function Contact(props: { row: ContactRow | null; symbol?: SymbolName; title: string; accent?: boolean }) {
  const { row } = props;
  if (!row) return null;
  return (
    <a class="form-row contact" href={row.address} target="_blank" rel="noopener noreferrer">
      {props.symbol && (
        <span class="contact-picture" aria-hidden="true">
          <SystemSymbol name={props.symbol} size={20} />
        </span>
      )}
      <span class={props.accent ? 'accent' : ''}>{props.title}</span>
      {row.detail && <span class="form-value">{row.detail}</span>}
    </a>
  );
}

export function Feedback({ view, onBack }: { view: FeedbackView; onBack: () => void }) {
  useOpened('feedback');
  const { shareAddress, reviewAddress } = view;
  const anyContact = view.twitter || view.discord || view.email || view.feedbackForm;
  return (
    <SettingsScreen title={t('Feedback & Support')} onBack={onBack} testId="feedback">
      {(shareAddress || reviewAddress) && (
        <Section>
          {shareAddress && (
            <button type="button" class="form-row" onClick={() => void share(shareAddress)}>
              <span class="form-label">
                <SystemSymbol name="square.and.arrow.up" size={20} />
                {t('Share with Friends')}
              </span>
            </button>
          )}
          {reviewAddress && (
            <a class="form-row accent" href={reviewAddress} target="_blank" rel="noopener noreferrer">
              <span class="form-label">
                <SystemSymbol name="star.fill" size={20} />
                {t('Review This App')}
              </span>
            </a>
          )}
        </Section>
      )}
      {anyContact && (
        <Section>
          <Contact row={view.twitter} symbol="TwitterAvatar" title={t('Twitter')} />
          <Contact row={view.discord} symbol="DiscordIcon" title={t('Join Discord')} />
          <Contact row={view.email} symbol="Gmail" title={t('Gmail')} />
          <Contact row={view.feedbackForm} title={t('Help Velmora Improve')} accent />
        </Section>
      )}
      {!shareAddress && !reviewAddress && !anyContact && (
        <p class="settings-note">{t('No feedback destinations are configured.')}</p>
      )}
    </SettingsScreen>
  );
}
