#include "boundary/record_values.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "boundary/js_values.hpp"
#include "boundary/record_builder.hpp"

namespace tagsmith {

namespace {

constexpr std::string_view kTagsRecord = "ApiAudioTags";
constexpr std::string_view kImageRecord = "ApiImage";
constexpr std::string_view kPositionRecord = "ApiPosition";

struct IncomingImage {
  ApiImage image;
  BufferHandle data;
};

template <class T, class ConvertElement>
ModuleResult<std::vector<T>> listFromJs(napi_env env, napi_value value,
                                        ConvertElement&& convertElement) {
  bool isArray = false;
  NAPI_TRY(napi_is_array(env, value, &isArray), "Failed to check given napi value is array");
  if (!isArray)
    return fail(ModuleError{ErrorStatus::InvalidArg, "Given napi value is not an array"});
  uint32_t length = 0;
  NAPI_TRY(napi_get_array_length(env, value, &length), "Failed to get Array length");
  // No reserve: the length of a sparse array says nothing about what it holds.
  std::vector<T> items;
  for (uint32_t index = 0; index < length; ++index) {
    napi_value element = nullptr;
    NAPI_TRY(napi_get_element(env, value, index, &element),
             [&] { return "Failed to get element with index `" + std::to_string(index) + "`"; });
    TRY_ASSIGN(T item, convertElement(element));
    items.push_back(std::move(item));
  }
  return items;
}

ModuleResult<std::string> textFromJs(napi_env env, napi_value value) {
  return stringFromJs(env, value);
}

ModuleResult<std::vector<std::string>> textListFromJs(napi_env env, napi_value value) {
  return listFromJs<std::string>(env, value,
                                 [&](napi_value element) { return stringFromJs(env, element); });
}

ModuleResult<ApiPosition> positionFromJs(napi_env env, const PropertyKeys& keys, napi_value value) {
  auto number = [&](napi_value field) { return uint32FromJs(env, field); };
  ApiPosition position;
  TRY_ASSIGN(position.no, readField<uint32_t>(env, value, keys, kPositionRecord, Key::No, number));
  TRY_ASSIGN(position.of, readField<uint32_t>(env, value, keys, kPositionRecord, Key::Of, number));
  return position;
}

ModuleResult<ApiAudioImageType> imageTypeFromJs(napi_env env, napi_value value) {
  auto text = stringFromJs(env, value);
  if (!text) {
    ModuleError inner = std::move(text).error();
    std::string message = "Failed to convert napi value into enum `ApiAudioImageType`. ";
    message.append(errorStatusName(inner.status));
    if (!inner.message.empty()) message.append(", ").append(inner.message);
    return fail(ModuleError{inner.status, std::move(message)});
  }
  const auto found = std::find(kAudioImageTypeNames.begin(), kAudioImageTypeNames.end(), *text);
  if (found == kAudioImageTypeNames.end()) {
    return fail(ModuleError{
        ErrorStatus::InvalidArg,
        "value `" + *text + "` does not match any variant of enum `ApiAudioImageType`"});
  }
  return static_cast<ApiAudioImageType>(found - kAudioImageTypeNames.begin());
}

ModuleResult<IncomingImage> imageFromJs(napi_env env, const std::shared_ptr<EnvContext>& context,
                                        const PropertyKeys& keys, napi_value value) {
  auto text = [&](napi_value field) { return textFromJs(env, field); };
  IncomingImage incoming;
  TRY_ASSIGN(
      std::optional<BufferHandle> data,
      readField<BufferHandle>(env, value, keys, kImageRecord, Key::Data, [&](napi_value field) {
        return BufferHandle::borrow(env, context, field);
      }));
  if (!data) return fail(ModuleError{ErrorStatus::InvalidArg, "Missing field `data`"});
  incoming.data = std::move(*data);
  TRY_ASSIGN(
      std::optional<ApiAudioImageType> picType,
      readField<ApiAudioImageType>(env, value, keys, kImageRecord, Key::PicType,
                                   [&](napi_value field) { return imageTypeFromJs(env, field); }));
  if (!picType) return fail(ModuleError{ErrorStatus::InvalidArg, "Missing field `picType`"});
  incoming.image.picType = *picType;
  TRY_ASSIGN(incoming.image.mimeType,
             readField<std::string>(env, value, keys, kImageRecord, Key::MimeType, text));
  TRY_ASSIGN(incoming.image.description,
             readField<std::string>(env, value, keys, kImageRecord, Key::Description, text));
  return incoming;
}

// The list values of a result record, behind the fixed arguments of the record builder: as
// arguments while they are few, else set one by one into an array that follows the fixed
// arguments. The values set into the array are made in handle scopes of a bounded size, so a
// list of any length holds a bounded number of handles at a time.
class ListValues {
 public:
  static ModuleResult<ListValues> make(napi_env env, std::vector<napi_value>& arguments,
                                       size_t count) {
    ListValues values(env, arguments);
    if (count <= record_builder::kMaxListArguments) {
      arguments.reserve(arguments.size() + count);
      return values;
    }
    NAPI_TRY(napi_create_array(env, &values.array_), "Failed to create napi Array");
    arguments.push_back(values.array_);
    return values;
  }

  ListValues(ListValues&& other) noexcept
      : env_(other.env_),
        arguments_(other.arguments_),
        array_(other.array_),
        next_(other.next_),
        scope_(std::exchange(other.scope_, nullptr)) {}
  ListValues(const ListValues&) = delete;
  ListValues& operator=(const ListValues&) = delete;
  ListValues& operator=(ListValues&&) = delete;
  ~ListValues() { std::ignore = closeScope(); }

  bool inArray() const { return array_ != nullptr; }

  template <class Make>
  ModuleResult<void> add(Make&& make) {
    if (array_ == nullptr) {
      TRY_ASSIGN(napi_value value, make());
      arguments_.push_back(value);
      return {};
    }
    if (scope_ == nullptr) {
      NAPI_TRY(napi_open_handle_scope(env_, &scope_), "Failed to open a napi handle scope");
    }
    TRY_ASSIGN(napi_value value, make());
    NAPI_TRY(napi_set_element(env_, array_, next_, value),
             [&] { return "Failed to set element with index `" + std::to_string(next_) + "`"; });
    ++next_;
    if (next_ % kValuesPerScope == 0) TRY(closeScope());
    return {};
  }

  ModuleResult<void> finish() { return closeScope(); }

 private:
  static constexpr uint32_t kValuesPerScope = 1024;

  ListValues(napi_env env, std::vector<napi_value>& arguments) : env_(env), arguments_(arguments) {}

  ModuleResult<void> closeScope() {
    if (scope_ == nullptr) return {};
    NAPI_TRY(napi_close_handle_scope(env_, std::exchange(scope_, nullptr)),
             "Failed to close a napi handle scope");
    return {};
  }

  napi_env env_;
  std::vector<napi_value>& arguments_;
  napi_value array_ = nullptr;
  uint32_t next_ = 0;
  napi_handle_scope scope_ = nullptr;
};

}  // namespace

ApiAudioTags IncomingAudioTags::takeRecord() && {
  ApiAudioTags plain = std::move(record);
  if (imageData && plain.image) {
    const auto bytes = imageData->bytes();
    plain.image->data.assign(bytes.begin(), bytes.end());
  }
  imageData.reset();
  if (plain.allImages) {
    for (size_t index = 0; index < allImagesData.size() && index < plain.allImages->size();
         ++index) {
      const auto bytes = allImagesData[index].bytes();
      (*plain.allImages)[index].data.assign(bytes.begin(), bytes.end());
      allImagesData[index].reset();
    }
  }
  allImagesData.clear();
  return plain;
}

ModuleResult<IncomingAudioTags> audioTagsFromJs(napi_env env,
                                                const std::shared_ptr<EnvContext>& context,
                                                napi_value value) {
  TRY_ASSIGN(PropertyKeys keys, context->propertyKeys(env));
  auto text = [&](napi_value field) { return textFromJs(env, field); };
  auto texts = [&](napi_value field) { return textListFromJs(env, field); };
  auto number = [&](napi_value field) { return uint32FromJs(env, field); };
  auto position = [&](napi_value field) { return positionFromJs(env, keys, field); };
  auto image = [&](napi_value field) { return imageFromJs(env, context, keys, field); };
  auto images = [&](napi_value field) { return listFromJs<IncomingImage>(env, field, image); };

  IncomingAudioTags tags;
  ApiAudioTags& record = tags.record;
  TRY_ASSIGN(record.title, readField<std::string>(env, value, keys, kTagsRecord, Key::Title, text));
  TRY_ASSIGN(record.artists, readField<std::vector<std::string>>(env, value, keys, kTagsRecord,
                                                                 Key::Artists, texts));
  TRY_ASSIGN(record.album, readField<std::string>(env, value, keys, kTagsRecord, Key::Album, text));
  TRY_ASSIGN(record.year, readField<uint32_t>(env, value, keys, kTagsRecord, Key::Year, number));
  TRY_ASSIGN(record.genre, readField<std::string>(env, value, keys, kTagsRecord, Key::Genre, text));
  TRY_ASSIGN(record.track,
             readField<ApiPosition>(env, value, keys, kTagsRecord, Key::Track, position));
  TRY_ASSIGN(record.albumArtists, readField<std::vector<std::string>>(env, value, keys, kTagsRecord,
                                                                      Key::AlbumArtists, texts));
  TRY_ASSIGN(record.comment,
             readField<std::string>(env, value, keys, kTagsRecord, Key::Comment, text));
  TRY_ASSIGN(record.disc,
             readField<ApiPosition>(env, value, keys, kTagsRecord, Key::Disc, position));
  TRY_ASSIGN(std::optional<IncomingImage> cover,
             readField<IncomingImage>(env, value, keys, kTagsRecord, Key::Image, image));
  if (cover) {
    record.image = std::move(cover->image);
    tags.imageData = std::move(cover->data);
  }
  TRY_ASSIGN(
      std::optional<std::vector<IncomingImage>> all,
      readField<std::vector<IncomingImage>>(env, value, keys, kTagsRecord, Key::AllImages, images));
  if (all) {
    record.allImages.emplace();
    for (auto& incoming : *all) {
      record.allImages->push_back(std::move(incoming.image));
      tags.allImagesData.push_back(std::move(incoming.data));
    }
  }
  return tags;
}

ModuleResult<napi_value> audioTagsToJs(napi_env env, napi_value builder, ApiAudioTags&& record) {
  namespace rb = record_builder;
  napi_value undefined = nullptr;
  NAPI_TRY(napi_get_undefined(env, &undefined), "Failed to create napi undefined value");
  auto count = [](const auto& list) { return list ? list->size() : 0; };
  const size_t listValues = rb::kArgumentsPerImage * count(record.allImages) +
                            count(record.artists) + count(record.albumArtists);
  std::vector<napi_value> arguments(rb::kFixedArguments, undefined);
  TRY_ASSIGN(ListValues lists, ListValues::make(env, arguments, listValues));
  auto text = [&](const std::string& value) { return stringToJs(env, value); };
  auto number = [&](uint32_t value) { return uint32ToJs(env, value); };
  // Each present field into its argument.
  auto put = [&](size_t index, auto& field, auto&& toJs) -> ModuleResult<void> {
    if (!field) return {};
    TRY_ASSIGN(arguments[index], toJs(*field));
    return {};
  };
  auto data = [&](ApiImage& value) { return BufferHandle::own(std::move(value.data)).toJs(env); };
  auto type = [&](const ApiImage& value) {
    return uint32ToJs(env, static_cast<uint32_t>(value.picType));
  };
  auto optionalText = [&](const std::optional<std::string>& value) -> ModuleResult<napi_value> {
    if (!value) return undefined;
    return stringToJs(env, *value);
  };
  auto listCount = [&](size_t index, const auto& list) -> ModuleResult<void> {
    if (!list) return {};
    TRY_ASSIGN(arguments[index], uint32ToJs(env, static_cast<uint32_t>(list->size())));
    return {};
  };
  auto texts = [&](const std::optional<std::vector<std::string>>& list) -> ModuleResult<void> {
    if (!list) return {};
    for (const std::string& item : *list) TRY(lists.add([&] { return stringToJs(env, item); }));
    return {};
  };
  uint32_t flags = 0;
  auto position = [&](size_t first, uint32_t flag,
                      const std::optional<ApiPosition>& field) -> ModuleResult<void> {
    if (!field) return {};
    flags |= flag;
    TRY(put(first, field->no, number));
    return put(first + 1, field->of, number);
  };

  TRY(put(rb::kTitle, record.title, text));
  TRY(put(rb::kAlbum, record.album, text));
  TRY(put(rb::kYear, record.year, number));
  TRY(put(rb::kGenre, record.genre, text));
  TRY(position(rb::kTrackNo, rb::kHasTrack, record.track));
  TRY(put(rb::kComment, record.comment, text));
  TRY(position(rb::kDiscNo, rb::kHasDisc, record.disc));
  if (record.image) {
    TRY_ASSIGN(arguments[rb::kImage], data(*record.image));
    TRY_ASSIGN(arguments[rb::kImage + 1], type(*record.image));
    TRY(put(rb::kImage + 2, record.image->mimeType, text));
    TRY(put(rb::kImage + 3, record.image->description, text));
  }
  if (record.allImages) flags |= rb::kHasAllImages;
  TRY(listCount(rb::kImagesCount, record.allImages));
  TRY(listCount(rb::kArtistsCount, record.artists));
  TRY(listCount(rb::kAlbumArtistsCount, record.albumArtists));
  // The fixed arguments are all made by now: what follows may be made in handle scopes that
  // close before the builder is called.
  if (record.allImages) {
    for (ApiImage& each : *record.allImages) {
      TRY(lists.add([&] { return data(each); }));
      TRY(lists.add([&] { return type(each); }));
      TRY(lists.add([&] { return optionalText(each.mimeType); }));
      TRY(lists.add([&] { return optionalText(each.description); }));
    }
  }
  TRY(texts(record.artists));
  TRY(texts(record.albumArtists));
  if (lists.inArray()) flags |= rb::kListsInArray;
  TRY(lists.finish());
  TRY_ASSIGN(arguments[rb::kFlags], uint32ToJs(env, flags));
  napi_value object = nullptr;
  NAPI_TRY(napi_call_function(env, undefined, builder, arguments.size(), arguments.data(), &object),
           "Failed to create napi Object");
  return object;
}

ModuleResult<napi_value> defineAudioImageType(napi_env env) {
  napi_value object = nullptr;
  NAPI_TRY(napi_create_object(env, &object), "Failed to create napi object");
  for (const std::string_view name : kAudioImageTypeNames) {
    napi_value value = nullptr;
    NAPI_TRY(napi_create_string_utf8(env, name.data(), name.size(), &value), [&] {
      return "Failed to convert `" + std::string(name) + "` into a JavaScript string";
    });
    const std::string key(name);
    NAPI_TRY(napi_set_named_property(env, object, key.c_str(), value),
             "Failed to defined enum `AudioImageType`");
  }
  return object;
}

}  // namespace tagsmith
