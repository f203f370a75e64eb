#pragma once

#include "base/WebSocketLink.h"

// The IM session's WebSocket client: the link's state machine over the libwebsockets service
// thread.
class LwsWebSocketClient final : public WebSocketLink {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LwsWebSocketClient)

public:
    explicit LwsWebSocketClient(WebSocketTimings timings = {}, QObject* parent = nullptr);
    ~LwsWebSocketClient() override;
};
