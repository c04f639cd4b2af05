/*
 * Turns the JSON text of a service reply into plain activity and person records. Each reader
 * parses its own local document, lets ReplyArray find the array under "reply", and copies fields
 * through Member, Text and SendFlag. The Value pointers passed between these helpers point into
 * that document, so they must not outlive the reader's call. An unusable reply and an empty list
 * look the same to the caller: both give an empty vector.
 */
#include "keldra/publish/registrationreplies.h"

#include "keldra/publish/servicetext.h"

#include <rapidjson/document.h>

namespace {
// The member of a JSON object, or null when it is missing.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
    // RapidJSON asserts when FindMember is called on anything but an object, so other kinds count
    // as lacking the member.
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// A missing field and one of another type both give an empty string. Passing the length keeps text
// after an embedded zero character.
QString Text(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = Member(object, name);
    return v && v->IsString() ? ServiceText(std::string(v->GetString(), v->GetStringLength())) : QString();
}

// The array reply.<name> of a reply text; null when the text has none.
const rapidjson::Value* ReplyArray(const rapidjson::Document& document, const char* name) {
    if (document.HasParseError())
        return nullptr;
    const rapidjson::Value& root = document;
    const rapidjson::Value* reply = Member(root, "reply");
    const rapidjson::Value* list = reply ? Member(*reply, name) : nullptr;
    return list && list->IsArray() ? list : nullptr;
}

// Accepts a boolean or a number: true and 2 give 1, while false, 0, null and the text "1" give 0.
int SendFlag(const rapidjson::Value& person) {
    const rapidjson::Value* v = Member(person, "sendemail_flag");
    if (!v)
        return 0;
    if (v->IsBool())
        return v->GetBool() ? 1 : 0;
    if (v->IsNumber())
        return v->GetDouble() != 0 ? 1 : 0;
    return 0;
}
} // namespace

std::vector<ServiceActivity> ReadServiceActivities(const std::string& reply) {
    std::vector<ServiceActivity> out;
    rapidjson::Document document;
    document.Parse(reply.data(), reply.size());
    const rapidjson::Value* list = ReplyArray(document, "activitys");
    if (!list)
        return out;
    for (const rapidjson::Value& item : list->GetArray()) {
        const rapidjson::Value* id = Member(item, "id");
        // IsInt holds only for whole numbers in int range: 12 passes, but 12.0, "12" and
        // 3000000000 drop the item.
        if (!id || !id->IsInt())
            continue;
        out.push_back({id->GetInt(), Text(item, "name"), Text(item, "updated")});
    }
    return out;
}

std::vector<ServicePerson> ReadServicePersons(const std::string& reply) {
    std::vector<ServicePerson> out;
    rapidjson::Document document;
    document.Parse(reply.data(), reply.size());
    const rapidjson::Value* list = ReplyArray(document, "persons");
    if (!list)
        return out;
    for (const rapidjson::Value& item : list->GetArray()) {
        // Without this check an item such as null would become a person with empty fields, since
        // Text and SendFlag accept any value.
        if (!item.IsObject())
            continue;
        out.push_back({Text(item, "alias"), Text(item, "email"), Text(item, "lastname"), Text(item, "mobile"),
                       SendFlag(item)});
    }
    return out;
}
