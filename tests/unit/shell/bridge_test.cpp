// The bridge's message as the handler receives it, a JavaScript string: its
// text, or a refusal told from its length before a huge text is copied out.

#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlm::shell::GObjectPtr;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLM_SANITIZED 1
#endif
#endif

TEST(BridgeMessage, TextOrARefusalToldFromItsLength) {
#ifdef VLM_SANITIZED
    // JavaScriptCore, built without RTTI, binds to this binary's instrumented
    // copies of the standard library's inline functions while they are exported,
    // and UBSan's vptr check then fires on its own objects.
    GTEST_SKIP()
        << "JavaScriptCore under the sanitizers while the binary exports its inline functions";
#endif
    auto context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
    auto value = [&](const std::string& script) {
        return GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(context.get(), script.data(), static_cast<gssize>(script.size())));
    };
    const std::string limit = std::to_string(vlm::max_invoke_message_bytes);
    struct Case {
        std::string script;
        std::string text; // "refused", "null", or the text
    };
    const Case cases[] = {
        {R"("u\n\"app_version\"\n{}")", "u\n\"app_version\"\n{}"},
        {R"("caf\u00e9")", "caf\xc3\xa9"},
        {"'x'.repeat(" + limit + ")", std::string(vlm::max_invoke_message_bytes, 'x')},
        {"'x'.repeat(" + limit + " + 1)", "refused"},
        {"'\\ud800'.repeat(50e6)", "refused"},
        {"42", "null"},
        {"({ length: 1 })", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto message = value(c.script);
        ASSERT_TRUE(message);
        auto text = vlm::shell::message_text(message.get());
        if (c.text == "refused") {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error(), vlm::oversized_invoke_message());
        } else {
            ASSERT_TRUE(text) << text.error();
            EXPECT_EQ(*text ? std::string(text->get()) : "null", c.text);
        }
    }
}

} // namespace
