#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// How a session's model is labelled in rows and lists; the user's
// "modelNameStyle" setting.
enum class ModelNameStyle { initials, family, familyVersion, fullName, modelID };

std::string_view toString(ModelNameStyle style);
std::optional<ModelNameStyle> modelNameStyleFromString(std::string_view text);
const std::vector<ModelNameStyle>& allModelNameStyles();

// "Initials", "Family", "Family and version", "Full name", "Model ID".
std::string_view title(ModelNameStyle style);

// The label of a model given its display name and its identifier (pass a
// missing one as empty text), e.g. "Opus 5" for familyVersion. None when
// both are blank.
std::optional<std::string> label(ModelNameStyle style, std::string_view name, std::string_view id);

} // namespace zorvik
