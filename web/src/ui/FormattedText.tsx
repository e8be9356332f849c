// A message's display segments as one run of text: normal segments in the
// surrounding style, stage directions in grey italics. The server parses the
// segments; a message without them shows its text as it is.
import type { Segment } from '../protocol';

interface Props {
  text: string;
  segments: readonly Segment[] | undefined;
}

export function FormattedText({ text, segments }: Props) {
  if (!segments) return <>{text}</>;
  return (
    <>
      {segments.map(([kind, part], i) =>
        kind === 'p' ? (
          <em key={i} class="stage">
            {part}
          </em>
        ) : (
          part
        ),
      )}
    </>
  );
}
