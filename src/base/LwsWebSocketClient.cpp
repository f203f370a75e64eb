/*
 * Binds the link's state machine to the libwebsockets transport by giving its base class a
 * factory, which derives the service options from the client's timings and from the TLS settings
 * passed to it.
 */
#include "base/LwsWebSocketClient.h"

#include "base/LwsServiceThread.h"

#include <chrono>

namespace {
// libwebsockets' own time-outs stay well behind the link's connect time-out and close grace.
int backstopSeconds(const WebSocketTimings& timings) {
    // Rounded up so that a part second still counts: a sum of 12.5 s gives 13 + 10 = 23.
    const auto span = timings.connectTimeout + timings.closeGrace;
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(span).count()) + 10;
}
} // namespace

LwsWebSocketClient::LwsWebSocketClient(WebSocketTimings timings, QObject* parent)
    : WebSocketLink(
          timings,
          [timings](QObject& receiver, WebSocketTransport::EventHandler handler,
                    const WebSocketTls& tls) -> std::unique_ptr<WebSocketTransport> {
              LwsServiceOptions options;
              options.backstopSeconds = backstopSeconds(timings);
              options.maxMessageBytes = kMaxIncomingMessageBytes;
              options.tls = tls;
              return LwsServiceThread::start(options, receiver, std::move(handler));
          },
          parent) {}

LwsWebSocketClient::~LwsWebSocketClient() = default;
