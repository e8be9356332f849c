// The reply arriving streamed ("Stream Replies" on): its text so far in an
// assistant bubble under the list, until the stored reply takes its place.
// The text is the model's as it writes it, before the server cleans it; it
// is announced once, as the stored reply, not piece by piece.
interface Props {
  text: string;
}

export function StreamingBubble({ text }: Props) {
  return (
    <div class="message message-assistant streaming" data-role="assistant" data-testid="streaming-reply">
      <div class="message-row">
        <div class="bubble" aria-hidden="true">
          {text}
        </div>
      </div>
    </div>
  );
}
