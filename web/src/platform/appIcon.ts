// The app's icon: the page's icon and the manifest the browser installs
// from. A browser takes a changed manifest icon for an installed app when it
// next checks the manifest; a page cannot do more.
import { onCommand, sendScreenIntent } from '../connection';

const files = {
  primary: { icon: '/icons/primary.svg', touchIcon: '/icons/primary-192.png', manifest: '/manifest.webmanifest' },
  alternate: { icon: '/icons/alternate.svg', touchIcon: '/icons/alternate-192.png', manifest: '/manifest-alternate.webmanifest' },
} as const;

export type AppIcon = keyof typeof files;

export function showAppIcon(icon: AppIcon): boolean {
  const link = document.querySelector<HTMLLinkElement>('link[rel="icon"]');
  const manifest = document.querySelector<HTMLLinkElement>('link[rel="manifest"]');
  if (!link || !manifest) return false;
  link.href = files[icon].icon;
  manifest.href = files[icon].manifest;
  const touchIcon = document.querySelector<HTMLLinkElement>('link[rel="apple-touch-icon"]');
  if (touchIcon) touchIcon.href = files[icon].touchIcon;
  return true;
}

// The server's `appIcon` command (the advanced settings' "Change App Icon").
export function installAppIcon(): void {
  onCommand('appIcon', (command) => {
    const switched = showAppIcon(command.icon === 'alternate' ? 'alternate' : 'primary');
    sendScreenIntent('advanced.appIconResult', switched ? { ok: true } : { ok: false, error: 'The page has no icon link' });
  });
}
