// Work that must not compete with the page's start for the CPU (the first
// render of a long conversation on two busy cores): run two seconds after
// the page's `load` event, once the browser is idle. Main thread.
const SETTLE_MS = 2000;

export function afterStart(work: () => void): void {
  const whenIdle = () =>
    typeof requestIdleCallback === 'function' ? requestIdleCallback(() => work(), { timeout: SETTLE_MS }) : work();
  const afterLoad = () => setTimeout(whenIdle, SETTLE_MS);
  if (document.readyState === 'complete') afterLoad();
  else addEventListener('load', afterLoad, { once: true });
}
