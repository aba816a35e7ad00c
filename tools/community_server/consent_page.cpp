#include "consent_page.hpp"

namespace vortelin::community {
namespace {

std::string escape_html(std::string_view text) {
    std::string result;
    for (char c : text) {
        switch (c) {
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '"':
                result += "&quot;";
                break;
            case '\'':
                result += "&#39;";
                break;
            default:
                result += c;
        }
    }
    return result;
}

std::string join(const std::vector<std::string>& words) {
    std::string result;
    for (const auto& word : words) result += (result.empty() ? "" : ", ") + word;
    return result.empty() ? "no roles" : result;
}

std::string hidden_field(std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + escape_html(name) + "\" value=\"" + escape_html(value) + "\">";
}

std::string form(std::string_view state, std::string_view field, std::string_view value,
                 std::string_view label) {
    std::string html = "<form method=\"post\" action=\"/auth/consent\">";
    html += hidden_field("state", state);
    html += hidden_field(field, value);
    html += "<button type=\"submit\">" + escape_html(label) + "</button></form>";
    return html;
}

constexpr std::string_view kHead =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vortelin sign-in</title><style>"
    "body{font-family:sans-serif;background:#0b1220;color:#e2e8f0;max-width:34rem;margin:3rem auto}"
    "li{display:flex;justify-content:space-between;align-items:center;margin:.6rem 0;padding:.6rem;"
    "background:#121c2e;border:1px solid #223247;border-radius:8px;list-style:none}"
    "ul{padding:0}small{color:#93a4bc}button{padding:.4rem 1rem}"
    "</style></head><body>";

}  // namespace

std::string consent_page(const std::vector<UserEntry>& users, std::string_view state) {
    std::string page(kHead);
    page +=
        "<h2>Sign in to the Vortelin community</h2>"
        "<p>This page stands in for Discord's consent screen. Choose who you are:</p><ul>";
    for (const auto& user : users) {
        page += "<li><span>" + escape_html(user.name) + "<br><small>" + escape_html(join(user.roles)) +
                "</small></span>" + form(state, "user", user.id, "Authorize") + "</li>";
    }
    page += "</ul>" + form(state, "deny", "1", "Cancel") + "</body></html>";
    return page;
}

std::string consent_error_page(std::string_view message) {
    return std::string(kHead) + "<h2>Sign-in failed</h2><p>" + escape_html(message) + "</p></body></html>";
}

}  // namespace vortelin::community
