// The navigation bar every screen shares: an optional back button, the
// title, an optional trailing button.
import type { ComponentChildren } from 'preact';
import { SystemSymbol } from '../icons';
import { t } from '../l10n';

interface Props {
  title: string;
  onBack?: () => void;
  trailing?: ComponentChildren;
}

export function NavBar({ title, onBack, trailing }: Props) {
  return (
    <header class="nav-bar">
      <div class="nav-side">
        {onBack && (
          <button type="button" class="icon-button" aria-label={t('Back')} onClick={onBack}>
            <SystemSymbol name="chevron.left" size={26} />
          </button>
        )}
      </div>
      <h1 class="nav-title">{title}</h1>
      <div class="nav-side nav-trailing">{trailing}</div>
    </header>
  );
}
