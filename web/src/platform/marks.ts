// Named points on the page's performance timeline, read by the benchmarks
// (bench/page_bench.mjs): each is marked once per page load, at the next
// frame after the work it names, so it lands close to the paint.
const marked = new Set<string>();

export function markOnce(name: string): void {
  if (marked.has(name)) return;
  marked.add(name);
  requestAnimationFrame(() => performance.mark(name));
}
