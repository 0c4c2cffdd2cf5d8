#pragma once

#include "davezeziv-common/sync/CryptorError.h"
#include "platform/memory/Bytes.h"

#include <optional>
#include <stdexcept>
#include <utility>

namespace kesh {

// Where a streaming object stands in its one message. An error ends the message: every later
// call throws it again, so a decryptor that failed authentication can never be talked into a
// second finalData. After a successful finalData the object takes no more calls.
class MessageState final {
public:
    template <typename Step>
    Bytes update(Step&& step) {
        check();
        return run(std::forward<Step>(step));
    }

    template <typename Step>
    Bytes finish(Step&& step) {
        check();
        Bytes result = run(std::forward<Step>(step));
        m_finished = true;
        return result;
    }

private:
    void check() const {
        if (m_failure) {
            throw Cryptor::CryptorError(*m_failure);
        }
        if (m_finished) {
            throw std::logic_error("a streaming cryptor serves one message, and this one ended");
        }
    }

    template <typename Step>
    Bytes run(Step&& step) {
        try {
            return std::forward<Step>(step)();
        } catch (const Cryptor::CryptorError& error) {
            m_failure = error.error();
            throw;
        } catch (...) {
            // A broken platform primitive: its state is unknown, so the message is over.
            m_finished = true;
            throw;
        }
    }

    std::optional<Cryptor::Error> m_failure;
    bool m_finished = false;
};

} // namespace kesh
