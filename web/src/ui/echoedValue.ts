// A field the server owns while the user types into it: the page shows its
// own value at once and sends each change; the server's echoes of earlier
// keystrokes (which arrive while later ones are on their way) are ignored,
// and a value the page never sent (a cut at a limit, a reset, another tab)
// replaces what the field shows. Once the server has answered the last
// change sent, the field shows the server's value whatever it is: a cut
// that leaves the stored text as it was sends no new value, and a refused
// change none at all, yet the field must hold what is kept.
import { useRef, useState } from 'preact/hooks';
import { answered as answeredSignal, rev as revSignal } from '../store';

export function useEchoedValue<T>(server: T, send: (value: T) => number): [T, (value: T) => void] {
  const rev = revSignal.value;
  const answered = answeredSignal.value;
  const [shown, setShown] = useState(server);
  const sent = useRef<T[]>([]);
  const lastSentId = useRef(0);
  const seenRev = useRef(rev);
  const latestServer = useRef(server);
  latestServer.current = server;

  if (rev !== seenRev.current) {
    seenRev.current = rev;
    const echo = sent.current.indexOf(server);
    if (echo >= 0) {
      sent.current = sent.current.slice(echo); // the echoed value stays the base
    } else {
      sent.current = [];
      if (!Object.is(server, shown)) setShown(server);
    }
  }
  if (lastSentId.current !== 0 && answered >= lastSentId.current) {
    lastSentId.current = 0;
    sent.current = [];
    if (!Object.is(server, shown)) setShown(server);
  }

  // The value the server held before the first change still waiting for
  // its echo counts as an echo too: a snapshot about something else may
  // carry it.
  const change = (value: T) => {
    setShown(value);
    if (sent.current.length === 0) sent.current.push(latestServer.current);
    sent.current.push(value);
    lastSentId.current = send(value);
  };
  return [shown, change];
}
