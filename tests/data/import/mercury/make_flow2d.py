# SPDX-License-Identifier: MIT
import math
# times: particle lists (x,y,r)
base=[(0.5,0.49,0.5),(1.49,0.49,0.5),(2.48,0.49,0.5),(3.47,0.49,0.5),(0.995,1.345,0.5),(1.985,1.345,0.5)]
times=[0,0.5,1,1.5]
data=[];fstat=[]
for k,t in enumerate(times):
    ps=[(x,y-0.002*k*(1 if y>1 else 0),r) for x,y,r in base]
    if t==1.5: ps=ps+[(3.0,2.6,0.4)]
    data.append("%d %g 0 0 4 3"%(len(ps),t))
    for i,(x,y,r) in enumerate(ps):
        data.append("%.6g %.6g 0 %.3g %.6g %.4g 0 0"%(x,y,-0.01*k,r,0.1*k*(i%3-1)))
    fstat.append("# %g 0"%t); fstat.append("# 0 0 4 3 0 0"); fstat.append("#")
    for i in range(len(ps)):
        for j in range(len(ps)):
            if i==j: continue
            xi,yi,ri=ps[i];xj,yj,rj=ps[j]
            d=math.hypot(xj-xi,yj-yi); delta=ri+rj-d
            if delta<=0: continue
            nx,ny=(xi-xj)/d,(yi-yj)/d
            fn=1000*delta; ft=0.1*fn*(1 if i<j else -1)
            cx,cy=xi-nx*(ri-delta/2),yi-ny*(ri-delta/2)
            fstat.append("%g %d %d %.6g %.6g 0 %.6g 0 %.6g %.6g %.6g %.6g 0 %.6g %.6g 0"%(t,i,j,cx,cy,delta,fn,ft,nx,ny,-ny,nx))
        xi,yi,ri=ps[i]
        if yi<ri:
            delta=ri-yi; fn=1000*delta
            fstat.append("%g %d -1 %.6g 0 0 %.6g 0 %.6g 0 0 1 0 1 0 0"%(t,i,xi,delta,fn))
open('flow2d.data','w').write("\n".join(data)+"\n")
open('flow2d.fstat','w').write("\n".join(fstat)+"\n")
