// The frei0r entry points. Each is a thin call into the plug-in's home or an
// instance's Keyer; nothing thrown ever reaches the host, which is C.
// The header declares the entry points without C linkage of its own.
extern "C" {
#include <frei0r.h>
}

#include <new>
#include <string>

#include "keyer.h"
#include "plugin_home.h"

namespace {

using varnelfrei0r::Keyer;

// The host's handle is the very Keyer pointer f0r_construct returned, so the cast back must name
// that same type; a null handle stays null.
Keyer* KeyerOf(f0r_instance_t instance) { return static_cast<Keyer*>(instance); }

struct ParamText {
    const char* name;
    int type;
    const char* explanation;
};
// Indexed by the Param values, so the rows must stay in the order matte, method, reverse. A larger
// kParamCount without a new row here would still compile and give the host null strings.
constexpr ParamText kParams[varnelfrei0r::kParamCount] = {
    {"matte", F0R_PARAM_STRING, "The matte image file (a path); empty: the clip passes through"},
    {"method", F0R_PARAM_DOUBLE, "Where the key comes from: below 0.5 the matte's alpha, from 0.5 on its luma"},
    {"reverse", F0R_PARAM_BOOL, "Invert the matte"},
};

}  // namespace

extern "C" {

// frei0r reads 1 as success and 0 as failure, the reverse of the usual C status code.
__attribute__((visibility("default"))) int f0r_init(void) {
    try {
        return varnelfrei0r::LoadModule() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) void f0r_deinit(void) {
    try {
        varnelfrei0r::UnloadModule();
    } catch (...) {
    }
}

__attribute__((visibility("default"))) void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) return;
    info->name = "varnelkey";
    info->author = "Varnel Key";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    // Keyer::Render hands the host's frames to the effect unconverted, so this model must keep
    // colour in bytes 0-2 and alpha in byte 3.
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = VARNEL_VERSION_MAJOR;
    info->minor_version = VARNEL_VERSION_MINOR;
    info->num_params = varnelfrei0r::kParamCount;
    info->explanation =
        "Keys the clip with a matte image: the alpha comes from the matte's alpha or luma, inverted on request, "
        "the matte fitted inside the frame with its aspect kept";
}

__attribute__((visibility("default"))) void f0r_get_param_info(f0r_param_info_t* info, int index) {
    // A bad index leaves the host's struct untouched.
    if (info == nullptr || index < 0 || index >= varnelfrei0r::kParamCount) return;
    info->name = kParams[index].name;
    info->type = kParams[index].type;
    info->explanation = kParams[index].explanation;
}

__attribute__((visibility("default"))) f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    // f0r_init already said why there is no module; an instance is refused quietly.
    auto module = varnelfrei0r::Module();
    if (module == nullptr) return nullptr;
    try {
        // The Keyer takes over this shared reference, which keeps the module loaded even if
        // f0r_deinit runs first. A frame size of 0 x 1080, for one, makes the constructor throw,
        // and the host then gets null.
        return new Keyer(std::move(module), width, height);
    } catch (const std::exception& e) {
        // The message is part of the key, so the same refusal prints once, while another frame
        // size, which changes the message, prints again.
        varnelfrei0r::WarnOnce(std::string("construct:") + e.what(), e.what());
    } catch (...) {
        varnelfrei0r::WarnOnce("construct:?", "an instance could not be made");
    }
    return nullptr;
}

__attribute__((visibility("default"))) void f0r_destruct(f0r_instance_t instance) {
    try {
        // Deleting null does nothing. The destructor waits for HostLibrariesMutex, so this call
        // can block while another instance chooses its matte.
        delete KeyerOf(instance);
    } catch (...) {
    }
}

// The index alone tells what param points to, so each case must cast to the type kParams declares
// for it.
__attribute__((visibility("default"))) void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param,
                                                                 int index) {
    Keyer* keyer = KeyerOf(instance);
    if (keyer == nullptr || param == nullptr) return;
    try {
        switch (index) {
            case varnelfrei0r::kParamMatte:
                // A string parameter arrives as the address of a char pointer, hence the
                // dereference. SetMatte copies the text, so the host's string need not outlive the
                // call.
                keyer->SetMatte(*static_cast<f0r_param_string*>(param));
                break;
            case varnelfrei0r::kParamMethod:
                keyer->SetMethod(*static_cast<f0r_param_double*>(param));
                break;
            case varnelfrei0r::kParamReverse:
                keyer->SetReverse(*static_cast<f0r_param_bool*>(param));
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        varnelfrei0r::WarnOnce(std::string("param:") + e.what(), std::string("a parameter was not set: ") + e.what());
    } catch (...) {
    }
}

// Gives back what the host set, not what the effect made of it: a method of 0.7 reads as 0.7, and
// a matte path the effect refused is still returned.
__attribute__((visibility("default"))) void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param,
                                                                 int index) {
    const Keyer* keyer = KeyerOf(instance);
    if (keyer == nullptr || param == nullptr) return;
    switch (index) {
        // The pointer is into the Keyer's own string, so it holds only until a different path is
        // set or the instance is destroyed.
        case varnelfrei0r::kParamMatte:
            // The host reads our copy and must not free it.
            *static_cast<f0r_param_string*>(param) = const_cast<char*>(keyer->Matte());
            break;
        case varnelfrei0r::kParamMethod:
            *static_cast<f0r_param_double*>(param) = keyer->Method();
            break;
        case varnelfrei0r::kParamReverse:
            *static_cast<f0r_param_bool*>(param) = keyer->Reverse();
            break;
        default:
            break;
    }
}

__attribute__((visibility("default"))) void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                                                        uint32_t* outframe) {
    (void)time;
    // Update catches what rendering throws and fills the frame with opaque black. With a null
    // instance outframe is left as it was.
    if (Keyer* keyer = KeyerOf(instance)) keyer->Update(inframe, outframe);
}

}  // extern "C"
