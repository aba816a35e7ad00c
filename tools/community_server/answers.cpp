#include <nlohmann/json.hpp>

#include "routes.hpp"
#include "support/json_text.hpp"

namespace vortelin::community {

void answer_json(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    response.set_content(to_compact_json(body), "application/json");
}

void answer_error(httplib::Response& response, int status, const std::string& message) {
    answer_json(response, status, {{"error", message}});
}

void answer_content_error(httplib::Response& response, const ServerContext& context,
                          const std::string& detail) {
    context.log("content error: " + detail);
    answer_error(response, 500, "the server's content is broken");
}

}  // namespace vortelin::community
