#include "contacts/contact_state.h"

namespace granoscope {

ContactState::ContactState()
    : iec(MaxContact + 1, {0, 0}), xc(MaxContact + 1, 0.0), yc(MaxContact + 1, 0.0),
      angc(MaxContact + 1, 0.0), fn(MaxContact + 1, 0.0), isel(ParticleModel::MaxElement + 1, 0)
{}

} // namespace granoscope
