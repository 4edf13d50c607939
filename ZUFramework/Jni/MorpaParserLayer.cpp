// Layers, the layer group and the placement record.
#include "Jni/MorpaParser.h"
#include "Jni/MorpaParserInternal.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "math/Matrix.h"

#include <cmath>

namespace ZUFramework {
namespace {

// Serves as the buffer size and as the least length readMatrix accepts; its fault message spells
// out 16 separately, so change both together.
constexpr jsize kMatrixFloats = 16;

// The 16 floats of a Java matrix's toArray, in array order. False (a fault) when fewer come back.
bool readMatrix(JNIEnv* env, jobject matrix, ZUMath::Matrix* out) {
    ScopedLocalRef<jobject> array = callObjectMethod(env, matrix, "toArray", sig::kFloatArrayGetter);
    if (javaReadFailed()) {
        return false;
    }
    float values[kMatrixFloats] = {};
    const jsize length = readFloats(env, array.get(), values, kMatrixFloats);
    if (length < 0) {
        return false;
    }
    // A short array is refused whole: nine floats give "matrix array holds 9 of 16 floats" and
    // leave `out` as it was.
    if (length < kMatrixFloats) {
        noteJavaReadFault(env, "matrix array holds " + std::to_string(length) + " of 16 floats");
        return false;
    }
    // A matrix that is not all numbers reads as no matrix: the owner keeps its own, the kit's identity.
    for (float value : values) {
        // isfinite turns away NaN and both infinities, and one such value rejects the whole
        // matrix. Unlike a short array, this is logged without noting a fault, so false does not
        // by itself mean the parse has failed.
        if (!std::isfinite(value)) {
            MP_LOGE("[%s] %s : a matrix holds %f, the owner keeps its own", value);
            return false;
        }
    }
    *out = ZUMath::Matrix(values);
    return true;
}

}  // namespace

// Picks the C++ layer class from the Java layerType and lets the matching parse method fill it;
// with identityOnly just parseElement runs. Null means an unreadable or unknown type. A fault
// noted later, while fields are read, still returns the layer, so callers have to ask
// javaReadFailed as well.
std::shared_ptr<ZUCore::Element> MorpaParser::updateLayer(JNIEnv* env, jobject object, bool identityOnly) {
    const int layerType = readEnumField(env, object, "layerType", sig::kLayerType);
    // Without this test the value of a failed read would enter the switch and could pick a layer
    // class or be noted again as an illegal kind.
    if (javaReadFailed()) {
        return nullptr;
    }
    switch (layerType) {
        case ZUCore::LAYER_MEDIA: {
            auto layer = std::make_shared<ZUCore::MediaLayer>();
            identityOnly ? parseElement(env, object, *layer) : parseMediaLayer(env, object, *layer);
            return layer;
        }
        case ZUCore::LAYER_AUDIO: {
            auto layer = std::make_shared<ZUCore::AudioLayer>();
            identityOnly ? parseElement(env, object, *layer) : parseAudioLayer(env, object, *layer);
            return layer;
        }
        case ZUCore::LAYER_IMAGE: {
            auto layer = std::make_shared<ZUCore::ImageLayer>();
            identityOnly ? parseElement(env, object, *layer) : parseImageLayer(env, object, *layer);
            return layer;
        }
        case ZUCore::LAYER_DOODLE: {
            auto layer = std::make_shared<ZUCore::DoodleLayer>();
            identityOnly ? parseElement(env, object, *layer) : parseDoodleLayer(env, object, *layer);
            return layer;
        }
        case ZUCore::LAYER_CAPTION: {
            auto layer = std::make_shared<ZUCore::CaptionLayer>();
            identityOnly ? parseElement(env, object, *layer) : parseCaptionLayer(env, object, *layer);
            return layer;
        }
        default:
            noteIllegalKind(env, "layerType", layerType);
            return nullptr;
    }
}

// The identity flag is ignored: a group is read in full each time. parseLayerGroup does not call
// parseElement, so the name and id stay those the new group was made with.
std::shared_ptr<ZUCore::Element> MorpaParser::updateLayerGroup(JNIEnv* env, jobject object, bool) {
    auto group = std::make_shared<ZUCore::LayerGroup>();
    parseLayerGroup(env, object, *group);
    return group;
}

// Has three outcomes: a Java panel is parsed into `panel`, a null one leaves it alone with a log
// line, and a failed read leaves it alone without one. The owner's name and id serve only the log
// line that closes parsePanel.
void MorpaParser::applyPanel(JNIEnv* env, jobject owner, const char* field, const std::string& ownerName, int ownerId,
                             ZUCore::Panel& panel) {
    ScopedLocalRef<jobject> javaPanel = readObjectField(env, owner, field, sig::kPanel);
    if (javaPanel) {
        parsePanel(env, javaPanel.get(), panel, ownerName, ownerId);
    } else if (!javaReadFailed()) {
        // No placement from Java: the owner keeps the default one.
        MP_LOGE("[%s] %s : %s from SDK is null", field);
    }
}

// Shared base of the five layer parsers. parseElement comes first because the layer is asked for
// its name and id a few lines later, for the panel's log line.
void MorpaParser::parseLayer(JNIEnv* env, jobject object, ZUCore::Layer& layer) {
    MP_LOGI("[%s] %s enter");
    parseElement(env, object, layer);
    layer.setVisibility(readBoolField(env, object, "isVisible"));
    ZUCore::Panel panel;
    applyPanel(env, object, "panel", layer.getName(), layer.getId(), panel);
    // Runs whether or not Java sent a panel, so without one the layer is given the values of a
    // freshly made Panel.
    applyPanelTo(panel, layer);
    MP_LOGI("[%s] %s end visibility : %d", layer.isVisible());
}

void MorpaParser::parseMediaLayer(JNIEnv* env, jobject object, ZUCore::MediaLayer& layer) {
    MP_LOGI("[%s] %s enter");
    parseLayer(env, object, layer);
    layer.setVolume(readIntField(env, object, "volume"));
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] visibility: %d volume : %d", layer.getId(), layer.getName().c_str(),
            layer.isVisible(), layer.getVolume());
}

// Takes the same steps as parseMediaLayer, but for a separate class, so a field added for both has
// to be read in both methods.
void MorpaParser::parseAudioLayer(JNIEnv* env, jobject object, ZUCore::AudioLayer& layer) {
    MP_LOGI("[%s] %s enter");
    parseLayer(env, object, layer);
    layer.setVolume(readIntField(env, object, "volume"));
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] visibility: %d volume : %d", layer.getId(), layer.getName().c_str(),
            layer.isVisible(), layer.getVolume());
}

void MorpaParser::parseImageLayer(JNIEnv* env, jobject object, ZUCore::ImageLayer& layer) {
    MP_LOGI("[%s] %s enter");
    parseLayer(env, object, layer);
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] visibility: %d ", layer.getId(), layer.getName().c_str(),
            layer.isVisible());
}

void MorpaParser::parseDoodleLayer(JNIEnv* env, jobject object, ZUCore::DoodleLayer& layer) {
    MP_LOGI("[%s] %s enter");
    parseLayer(env, object, layer);
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] visibility: %d ", layer.getId(), layer.getName().c_str(),
            layer.isVisible());
}

void MorpaParser::parseCaptionLayer(JNIEnv* env, jobject object, ZUCore::CaptionLayer& layer) {
    MP_LOGI("[%s] %s enter");
    parseLayer(env, object, layer);
    MP_LOGI("[%s] %s end [ id: %d, name: %s ] visibility: %d ", layer.getId(), layer.getName().c_str(),
            layer.isVisible());
}

// Has a panel and visibility like a layer but does not go through parseLayer, so a field added
// there does not reach groups.
void MorpaParser::parseLayerGroup(JNIEnv* env, jobject object, ZUCore::LayerGroup& group) {
    MP_LOGI("[%s] %s enter");
    ZUCore::Panel panel;
    applyPanel(env, object, "panel", group.getName(), group.getId(), panel);
    group.setVisibility(readBoolField(env, object, "isVisible"));
    group.setTotalDuration(readLongField(env, object, "totalDuration"));
    applyPanelTo(panel, group);
    MP_LOGI("[%s] %s end [ LayerGroup ] totalDuration : %ld, visibility : %d ", group.getTotalDuration(),
            group.isVisible());
}

// Overwrites `panel` piece by piece. Nothing is returned on a fault; it shows only through
// javaReadFailed.
void MorpaParser::parsePanel(JNIEnv* env, jobject object, ZUCore::Panel& panel, const std::string& ownerName,
                             int ownerId) {
    // A null matrix or vector keeps the panel's own value for it.
    ZUMath::Matrix matrix;
    ScopedLocalRef<jobject> value = readObjectField(env, object, "matrix", sig::kMatrix4);
    // The order of the test matters: readMatrix gets only a non-null object. `matrix` is used
    // again for the perspective matrix, and no stale value is set there because that setter also
    // waits for its own successful readMatrix.
    if (value && readMatrix(env, value.get(), &matrix)) {
        panel.setMatrix(matrix);
    }
    value = readObjectField(env, object, "perspective", sig::kVector2);
    if (value) {
        panel.setPerspective(parseVector2(env, value.get(), kFloatDescriptor));
    }
    value = readObjectField(env, object, "perspectiveMatrix", sig::kMatrix4);
    if (value && readMatrix(env, value.get(), &matrix)) {
        panel.setPerspectiveMatrix(matrix);
    }
    // Each vector is judged alone: a Java panel with position (1, 2, 0) and a null scale sets the
    // position and keeps the scale the panel already had.
    value = readObjectField(env, object, "position", sig::kVector3);
    if (value) {
        panel.setPosition(parseVector3(env, value.get(), kFloatDescriptor));
    }
    value = readObjectField(env, object, "scale", sig::kVector3);
    if (value) {
        panel.setScale(parseVector3(env, value.get(), kFloatDescriptor));
    }
    value = readObjectField(env, object, "rotation", sig::kVector3);
    if (value) {
        panel.setRotation(parseVector3(env, value.get(), kFloatDescriptor));
    }
    value.reset();
    // Primitive fields have no null, so width and height are set on each call, unlike the pieces
    // above.
    panel.setWidth(readFloatField(env, object, "width"));
    panel.setHeight(readFloatField(env, object, "height"));
    // Taken from the panel and not from Java, so the log shows the final state, kept defaults
    // included.
    const ZUMath::Vector2& p = panel.getPerspective();
    const ZUMath::Vector3& t = panel.getPosition();
    const ZUMath::Vector3& s = panel.getScale();
    const ZUMath::Vector3& r = panel.getRotation();
    MP_LOGI("[%s] %s end  [ id : %d, name : %s ]  perspective: %f, %f, position: %f, %f, %f, scale: %f, %f, %f, "
            "rotation: %f, %f, %f, width: %f, height: %f",
            ownerId, ownerName.c_str(), p.x, p.y, t.x, t.y, t.z, s.x, s.y, s.z, r.x, r.y, r.z, panel.getWidth(),
            panel.getHeight());
}

}  // namespace ZUFramework
