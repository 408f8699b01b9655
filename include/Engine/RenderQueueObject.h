// What the render queue takes from anything it draws: a count of parts and each part by its
// index. The object owns its parts and must leave the queue before they are destroyed.
#pragma once

class RenderQueueObjectPart;

class RenderQueueObject
{
public:
    virtual ~RenderQueueObject() = default;

    virtual unsigned GetPartCount() = 0;
    // Asked for indices 0 .. GetPartCount() - 1 in ascending order.
    virtual RenderQueueObjectPart* GetPart(unsigned index) = 0;
};
