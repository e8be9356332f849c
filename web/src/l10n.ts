// Every fixed English text the page shows, and every icon-only button's
// accessible name, is looked up here: the English text is the key and the
// fallback. A translation table for the browser's language may be added to
// `tables`; texts without an entry (such as the engine's status lines) are
// shown unchanged.

type Table = Readonly<Record<string, string>>;

const tables: Readonly<Record<string, Table>> = {};

function activeTable(): Table | undefined {
  for (const language of navigator.languages ?? [navigator.language]) {
    const table = tables[language] ?? tables[language.split('-')[0] ?? ''];
    if (table) return table;
  }
  return undefined;
}

const table = typeof navigator === 'undefined' ? undefined : activeTable();

export function t(english: string): string {
  return table?.[english] ?? english;
}
