# SPDX-License-Identifier: MIT
# Writes one state saved by settle2d.py with YADE's VTKRecorder: spheres with
# their body ids (vtk/settle2d-spheres.ITER.vtu) and the sphere-sphere
# interactions (vtk/settle2d-intrs.ITER.vtp).
#
#   yade -n -x record.py states/settle2d-ITER.yade.gz
import sys
O.load(sys.argv[-1])
O.engines = [VTKRecorder(fileName='vtk/settle2d-', recorders=['spheres', 'ids', 'intr'], iterPeriod=1)]
O.step()
