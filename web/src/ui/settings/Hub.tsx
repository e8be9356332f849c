// The settings hub: the rows that lead to the other settings screens, the
// version, and the privacy and terms links (each only when configured).
import { t } from '../../l10n';
import type { HubView } from '../../protocol';
import { useOpened, type SettingsPage } from './routes';
import { NavigationRow, Section, SettingsScreen } from './Form';

export function Hub({ view, go, onBack }: { view: HubView; go: (page: SettingsPage) => void; onBack: () => void }) {
  useOpened('hub');
  const links = [
    view.privacyPolicy && { label: t('Privacy Policy'), address: view.privacyPolicy },
    view.termsOfUse && { label: t('Terms of Use'), address: view.termsOfUse },
  ].filter((link): link is { label: string; address: string } => Boolean(link));
  return (
    <SettingsScreen title={t('Settings')} onBack={onBack} testId="settings">
      <Section>
        <NavigationRow symbol="gear" title={t('Basic Settings')} onSelect={() => go('basic')} />
        <NavigationRow symbol="person.fill" title={t('Character Settings')} onSelect={() => go('character')} />
        <NavigationRow symbol="person.2.fill" title={t('Characters')} onSelect={() => go('characters')} />
        {view.voiceSettingsRow && (
          <NavigationRow symbol="waveform" title={t('Voice Settings')} onSelect={() => go('voice')} />
        )}
      </Section>
      <Section>
        <NavigationRow symbol="slider.horizontal.3" title={t('Advanced Settings')} onSelect={() => go('advanced')} />
      </Section>
      <Section>
        <NavigationRow symbol="message" title={t('Feedback & Support')} onSelect={() => go('feedback')} />
      </Section>
      <Section>
        <div class="form-row">
          <span class="form-label">{t('Version')}</span>
          <span class="form-value">{view.version}</span>
        </div>
      </Section>
      {links.length > 0 && (
        <p class="hub-links">
          {links.map((link, index) => (
            <>
              {index > 0 && <span aria-hidden="true">{'\u2022'}</span>}
              <a href={link.address} target="_blank" rel="noopener noreferrer">
                {link.label}
              </a>
            </>
          ))}
        </p>
      )}
    </SettingsScreen>
  );
}
