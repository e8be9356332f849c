// The built-in offline voice behind the speech endpoint: Flite or espeak-ng,
// and LAME, on a worker thread, so the listeners' I/O threads never wait for a
// synthesis.
#include <memory>
#include <utility>

#include "gateway/speech_params.h"
#include "gateway/speech_providers.h"
#include "gateway/speech_synthesis.h"
#include "platform/bounded_worker.h"

namespace velmora::gateway {

namespace {

// Checks the request on the calling thread and leaves the synthesis to the worker, whose thread
// then also runs the reply.
class OfflineSpeechProvider final : public Provider {
 public:
  explicit OfflineSpeechProvider(std::size_t queueLimit) : worker_(queueLimit) {}

  void serve(ProviderRequest request, ProviderReply reply) override {
    const std::string* voice = platform::findHeader(request.headers, voiceHeaderOf(request.service));
    // A missing voice header is accepted, since offlineVoiceFor has a default; one that is present
    // but empty, or holds a space as in "my voice", is a 400.
    if (voice != nullptr && !isIdentifierValue(*voice)) {
      return reply(GatewayFailure::badRequest("the header " + std::string(voiceHeaderOf(request.service)) +
                                              " must be letters, digits, '-' or '_'"));
    }
    // The job, its shutdown callback and the busy path below all need the reply, so they share one
    // copy; exactly one of them may call it.
    auto shared = std::make_shared<ProviderReply>(std::move(reply));
    // Only the body is moved out of the request, so offlineVoiceFor can still read the headers and
    // the service name.
    const bool queued = worker_.post({[text = std::move(request.body), voice = offlineVoiceFor(request), shared] {
                                        auto mp3 = synthesizeMp3(text, voice);
                                        if (!mp3) return (*shared)(GatewayFailure::internal(mp3.error().description));
                                        (*shared)(mp3Response(std::move(mp3).value()));
                                      },
                                      [shared] {
                                        (*shared)(GatewayFailure::unavailable("the offline voice is shutting down"));
                                      }});
    if (!queued) (*shared)(GatewayFailure::unavailable("the offline voice is busy; try again"));
  }

 private:
  platform::BoundedWorker worker_;
};

}  // namespace

// Each call creates a separate worker and queue; services meant to share one limit must be given
// the same returned pointer.
std::shared_ptr<Provider> makeOfflineSpeechProvider(std::size_t queueLimit) {
  return std::make_shared<OfflineSpeechProvider>(queueLimit);
}

}  // namespace velmora::gateway
