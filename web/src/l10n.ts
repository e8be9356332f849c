// Every fixed English text the page shows, and every icon-only button's
// accessible name, is looked up here: the English text is the key and the
// fallback. A translation table for the browser's language may be added to
// `tables`; texts without an entry (such as the engine's status lines) are
// shown unchanged.

type Table = Readonly<Record<string, string>>;

const tables: Readonly<Record<string, Table>> = {};

// Keys whose English text differs from the key: the lock switch, whose key
// names the phone's biometric check while the browser unlocks with a
// passkey or a passcode.
const english: Table = {
  'FaceID to Unlock Velmora': 'Passcode or passkey to unlock Velmora',
};

function activeTable(): Table | undefined {
  for (const language of navigator.languages ?? [navigator.language]) {
    const table = tables[language] ?? tables[language.split('-')[0] ?? ''];
    if (table) return table;
  }
  return undefined;
}

const table = typeof navigator === 'undefined' ? undefined : activeTable();

export function t(key: string): string {
  return table?.[key] ?? english[key] ?? key;
}
