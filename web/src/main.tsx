// Starts the page: the connection and the lock check side by side, then
// the theme, fonts, the device facilities the server commands, and the app;
// the screens it does not start on are fetched once it has settled.
import '@fontsource/nunito/latin-200.css';
import '@fontsource/nunito/latin-300.css';
import '@fontsource/nunito/latin-400.css';
import '@fontsource/nunito/latin-400-italic.css';
import '@fontsource/nunito/latin-600.css';
import '@fontsource/nunito/latin-700.css';
import './style.css';
import { render } from 'preact';
import { startConnection, stopConnection } from './connection';
import { fetchLockState } from './lock';
import { registerServiceWorker } from './platform/offline';
import { installAudio } from './platform/audio';
import { installHaptics } from './platform/device';
import { afterStart } from './platform/idle';
import { installMicrophone } from './platform/microphone';
import { installTheme } from './theme';
import { App, preloadScreens } from './ui/App';
import { trackVisualViewport } from './ui/viewport';

// The connection does not wait for the lock check: the server answers the
// upgrade only for a session the lock lets in, so the conversation's frames
// are on their way while the page starts. A locked session's connection,
// refused, is closed and not retried until the lock screen lets it in; the
// app shows nothing but the lock screen until then.
startConnection();
const lockChecked = fetchLockState();
installTheme();
trackVisualViewport();
installAudio();
installMicrophone();
installHaptics();
registerServiceWorker();
afterStart(preloadScreens);
void lockChecked.then((lock) => {
  if (lock.locked) stopConnection();
  render(<App initialLock={lock} />, document.getElementById('app') as HTMLElement);
});
