# SPDX-License-Identifier: MIT
# A pseudo-two-dimensional settling of 293 spheres in YADE, run with Debian's
# yade to make the VTK import test fixtures. The spheres lie in the plane
# z = 0 and may move in x and y and turn about z only (blockedDOFs 'zXY');
# they start on a slightly shaken triangular lattice and fall onto a floor
# between two side walls (axis-aligned walls).
# Every 1200 iterations the scene is saved; record.py then writes each saved
# state with VTKRecorder (see README.md).
#
#   yade -n -x settle2d.py
import random
random.seed(38)
O.materials.append(FrictMat(young=1e7, poisson=0.3, frictionAngle=0.5, density=2600))
O.bodies.append(utils.wall(0.0, axis=1, sense=1))
O.bodies.append(utils.wall(0.0, axis=0, sense=1))
O.bodies.append(utils.wall(0.9, axis=0, sense=-1))
for j in range(15):
    odd = j % 2
    for i in range(20 - odd):
        r = random.uniform(0.015, 0.021)
        x = 0.0225 * (1 + odd) + i * 0.045 + random.uniform(-0.0015, 0.0015)
        y = 0.025 + j * 0.045 + random.uniform(-0.0015, 0.0015)
        b = utils.sphere((x, y, 0), r)
        b.state.blockedDOFs = 'zXY'
        O.bodies.append(b)
O.engines = [
    ForceResetter(),
    InsertionSortCollider([Bo1_Sphere_Aabb(), Bo1_Wall_Aabb()]),
    InteractionLoop([Ig2_Sphere_Sphere_ScGeom(), Ig2_Wall_Sphere_ScGeom()],
                    [Ip2_FrictMat_FrictMat_FrictPhys()],
                    [Law2_ScGeom_FrictPhys_CundallStrack()]),
    NewtonIntegrator(gravity=(0, -9.81, 0), damping=0.4),
    PyRunner(command='O.save("states/settle2d-%d.yade.gz" % O.iter)', iterPeriod=1200, initRun=False),
]
O.dt = 0.5 * PWaveTimeStep()
O.run(6001, True)
