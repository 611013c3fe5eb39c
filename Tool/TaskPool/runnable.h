// One step of a cooperative task: a member function of its owner that does a bounded piece
// of work and returns whether it wants to run again.
#pragma once

class IRunnable {
public:
    virtual ~IRunnable() = default;
    // True: run again.
    virtual bool Run() = 0;
};

template <class T>
class TRunnable : public IRunnable {
public:
    using Member = bool (T::*)();

    TRunnable(T* owner, Member member) : m_member(member), m_owner(owner) {}

    bool Run() override { return (m_owner->*m_member)(); }

private:
    Member m_member;
    T* m_owner;
};
